/*
 * Takes an exclusive flock on a file by trying without blocking and sleeping in the coroutine
 * between tries.
 */
#include "storage/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoroTimer>
#include <QElapsedTimer>
#include <cerrno>

namespace tidelo {

using namespace std::chrono_literals;

FolderLock::FolderLock(QString path) : path_(std::move(path)) {}

FolderLock::~FolderLock() {
    release();
}

QCoro::Task<bool> FolderLock::acquire(std::chrono::milliseconds timeout) {
    if (held()) co_return true;
    // A try that timed out leaves the descriptor open, and the next call reuses it.
    if (fd_ < 0) fd_ = ::open(path_.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) co_return false;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            co_return true;
        }
        // Only a lock held elsewhere or an interrupted call is retried; a zero timeout still gets
        // one try.
        if (errno != EWOULDBLOCK && errno != EINTR) co_return false;
        if (waited.elapsed() >= timeout.count()) co_return false;
        co_await QCoro::sleepFor(20ms);
    }
}

void FolderLock::release() {
    if (fd_ < 0) return;
    if (held_) ::flock(fd_, LOCK_UN);
    held_ = false;
    ::close(fd_);
    fd_ = -1;
}

}  // namespace tidelo
