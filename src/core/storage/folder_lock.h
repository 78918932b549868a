#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>

namespace tidelo {

// An exclusive lock held by one process at a time through a file in the data folder (the app, a
// second window, every command): the kernel lets it go when its holder ends, however it ends, so
// a killed process never leaves it taken. Waiting for it does not block the event loop.
class FolderLock {
public:
    explicit FolderLock(QString path);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Waits until this process holds the lock, at most `timeout`; true when it does. False also
    // when the lock file cannot be opened (a read-only folder): the caller goes on without it.
    QCoro::Task<bool> acquire(std::chrono::milliseconds timeout);
    void release();
    bool held() const { return fd_ >= 0 && held_; }

private:
    QString path_;
    int fd_ = -1;
    bool held_ = false;
};

}  // namespace tidelo
