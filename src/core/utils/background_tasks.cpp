#include "utils/background_tasks.h"

#include <QCoroSignal>
#include <exception>

#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

void BackgroundTasks::start(QCoro::Task<void> task, QString what) {
    ++running_;
    // The wrapper is eager and owns the task; dropping its handle detaches it.
    run(std::move(task), std::move(what));
}

QCoro::Task<void> BackgroundTasks::run(QCoro::Task<void> task, QString what) {
    try {
        co_await std::move(task);
    } catch (...) {
        log::line(QStringLiteral("%1 failed: %2").arg(what, describeException(std::current_exception())));
    }
    if (--running_ == 0) emit idle();
}

QCoro::Task<void> BackgroundTasks::whenIdle() {
    while (running_ > 0) co_await qCoro(this, &BackgroundTasks::idle);
}

}  // namespace tidelo
