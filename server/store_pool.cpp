#include "store_pool.h"

#include <chrono>

namespace tidelo::server {

StorePool::~StorePool() {
    stop(10000);
}

QString StorePool::open(int size, const QString& dataDir, const QString& databaseUrl, const QString& password,
                        int statementTimeoutMs) {
    dataDir_ = dataDir;
    databaseUrl_ = databaseUrl;
    password_ = password;
    statementTimeoutMs_ = statementTimeoutMs;
    for (int i = 0; i < size; ++i) threads_.emplace_back([this, i] { work(i); });
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [&] { return shared_->opened + shared_->exited >= size; });
    return shared_->error;
}

void StorePool::work(int index) {
    // Only the shared state is used past the opening: a thread left behind by stop() never
    // touches the pool object.
    const std::shared_ptr<Shared> shared = shared_;
    Store store;
    store.setStatementTimeout(statementTimeoutMs_);
    {
        const QString error = store.open(dataDir_, databaseUrl_, password_);
        std::lock_guard lock(shared->mutex);
        if (error.isEmpty()) {
            ++shared->opened;
        } else {
            if (shared->error.isEmpty()) shared->error = error;
            ++shared->exited;
            shared->changed.notify_all();
            return;
        }
        shared->changed.notify_all();
    }
    (void)index;
    for (;;) {
        Job job;
        {
            // A job that comes within a few tens of microseconds of the last (a busy server) is
            // taken without going to sleep: being woken costs more than that, on every request.
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
            while (shared->queued.load(std::memory_order_relaxed) == 0 && !shared->stopping.load(std::memory_order_relaxed) &&
                   std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
            if (shared->queue.empty()) break;
            job = std::move(shared->queue.front());
            shared->queue.pop_front();
            shared->queued.store(shared->queue.size(), std::memory_order_relaxed);
        }
        job(store);
        // No statement stays open between jobs (an open read would pin an old SQLite snapshot).
        store.release();
    }
    store.close();
    std::lock_guard lock(shared->mutex);
    ++shared->exited;
    shared->changed.notify_all();
}

bool StorePool::post(Job job, size_t maxQueued) {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopping || shared_->queue.size() >= maxQueued || shared_->opened == 0) return false;
    shared_->queue.push_back(std::move(job));
    shared_->queued.store(shared_->queue.size(), std::memory_order_relaxed);
    shared_->wake.notify_one();
    return true;
}

void StorePool::stop(int waitMs) {
    if (threads_.empty()) return;
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    // Jobs not started yet are dropped: their requests were answered (or cut) already.
    shared_->queue.clear();
    shared_->queued.store(0, std::memory_order_relaxed);
    shared_->wake.notify_all();
    const size_t count = threads_.size();
    shared_->changed.wait_for(lock, std::chrono::milliseconds(waitMs),
                              [&] { return size_t(shared_->exited) >= count; });
    const bool allEnded = size_t(shared_->exited) >= count;
    lock.unlock();
    for (std::thread& t : threads_) {
        if (allEnded)
            t.join();
        else
            t.detach();
    }
    threads_.clear();
}

}  // namespace tidelo::server
