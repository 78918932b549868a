/*
 * Carries a signal out of its handler into the event loop, where ordinary Qt code may run. The
 * constructor sets signalPipe before installing the handler, so no caught signal finds it unset.
 * The destructor restores the old actions before closing the pipe.
 */
#include "app/quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>

#include "utils/log.h"

namespace tidelo {

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT};

// Written by the handler, so a plain int: only async-signal-safe calls may touch it there.
volatile sig_atomic_t signalPipe = -1;
struct sigaction previousActions[2];

bool openPipe(int (&fds)[2]) {
    if (::pipe(fds) != 0) return false;
    // Non-blocking, so a full pipe cannot stall the handler and the drain loop ends at an empty
    // one.
    for (int fd : fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

void onQuitSignal(int number) {
    // The interrupted code may still need the errno that write can change.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (signalPipe >= 0) (void)::write(signalPipe, &byte, 1);
    errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    // One per process: the handler has a single pipe to write to.
    if (signalPipe >= 0 || !openPipe(pipe_)) {
        log::line(QStringLiteral("App: SIGTERM and SIGINT are not caught"));
        return;
    }
    signalPipe = pipe_[1];
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        // SIGTERM then SIGINT before a read give one call, logged as 2.
        bool any = false;
        while (::read(pipe_[0], &byte, 1) == 1) any = true;
        if (!any) return;
        log::line(QStringLiteral("App: quitting on signal %1").arg(int(byte)));
        if (onSignal_) onSignal_();
    });
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i) sigaction(kQuitSignals[i], &action, &previousActions[i]);
    installed_ = true;
}

QuitSignals::~QuitSignals() {
    // An object that found the pipe taken leaves the first one's handler in place.
    if (installed_) {
        for (int i = 0; i < 2; ++i) sigaction(kQuitSignals[i], &previousActions[i], nullptr);
        signalPipe = -1;
    }
    // Left to QObject, this child would go only after its descriptor was closed.
    delete notifier_;
    for (int fd : pipe_)
        if (fd >= 0) ::close(fd);
}

}  // namespace tidelo
