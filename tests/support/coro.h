#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace tidelo::test {

// Runs a coroutine to completion on the test's event loop and returns its result (rethrowing its
// exception). A coroutine that does not finish within the limit aborts the test binary: it would
// otherwise resume later on a destroyed stack frame.
template <typename T>
T await(QCoro::Task<T>&& task, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    auto body = [&](QCoro::Task<T> t) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
            } else {
                result.emplace(co_await std::move(t));
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = body(std::move(task));
    if (!done) {
        QTimer::singleShot(limit, &loop, [&] {
            if (!done) qFatal("coroutine did not finish within %lld ms", static_cast<long long>(limit.count()));
        });
        loop.exec();
    }
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Spins the event loop for a while (lets detached tasks and timers run).
void spin(std::chrono::milliseconds duration);

// Spins the event loop until `done` holds or the limit passed; returns whether it holds. For
// something that happens on its own time (a peer hanging up, a request arriving), where a fixed
// spin would be too short on a busy machine.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace tidelo::test
