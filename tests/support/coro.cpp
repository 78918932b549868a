/*
 * Lets timers and detached tasks run while a test waits, by nesting event loops; spinUntil checks
 * its condition between 10 ms calls to spin.
 */
#include "support/coro.h"

#include <QDeadlineTimer>

namespace tidelo::test {

void spin(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        spin(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace tidelo::test
