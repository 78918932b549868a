#pragma once

#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "store.h"

namespace tidelo::server {

// A few database connections, each owned by a thread of its own, that run the store work of
// requests off the event loop: a database that stalls holds up these threads, never the loop that
// accepts connections and answers /health. Jobs run in the order they came, each on whichever
// connection is free.
class StorePool {
public:
    using Job = std::function<void(Store&)>;

    StorePool() = default;
    ~StorePool();
    StorePool(const StorePool&) = delete;
    StorePool& operator=(const StorePool&) = delete;

    // Opens `size` connections (Store::open on each thread) and waits until all are open. Returns
    // an error text (the first connection's that failed), empty on success.
    QString open(int size, const QString& dataDir, const QString& databaseUrl, const QString& password,
                 int statementTimeoutMs);
    // Queues a job; false (and the job dropped) when `maxQueued` jobs are already waiting or the
    // pool is stopped.
    bool post(Job job, size_t maxQueued);
    // Lets the running jobs end and closes the connections, waiting up to `waitMs`; a thread still
    // held by a stalled database after that is left to end by itself.
    void stop(int waitMs);

private:
    void work(int index);

    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable changed;
        std::deque<Job> queue;
        std::atomic<size_t> queued{0};  // queue.size(), for a look without the lock
        std::atomic<bool> stopping{false};
        int opened = 0;
        int exited = 0;
        QString error;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::vector<std::thread> threads_;
    QString dataDir_, databaseUrl_, password_;
    int statementTimeoutMs_ = 0;
};

}  // namespace tidelo::server
