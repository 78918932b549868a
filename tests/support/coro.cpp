/*
 * Blocks the caller in a nested Qt event loop until a timer quits it.
 */
#include "support/coro.h"

namespace tidelo::test {

void spin(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace tidelo::test
