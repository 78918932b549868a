#pragma once

#include <QObject>
#include <QTimer>
#include <memory>

namespace tidelo {

class Clock;
class PresenceMonitor;

#ifdef Q_OS_MACOS
// The macOS monitor (macos_presence_monitor.mm): the workspace's sleep, lock and screen saver
// notifications, the input idle time and full-screen windows of other apps. AppKit, so it lives
// in the desktop program only.
std::unique_ptr<PresenceMonitor> createMacPresenceMonitor(Clock& clock);
#endif

// What only an X11 session tells, reported into the presence monitor under the source "x11":
//   - full screen: the active window (the root's _NET_ACTIVE_WINDOW) is in the
//     _NET_WM_STATE_FULLSCREEN state and is not one of ours (its _NET_WM_PID is another
//     process's); both properties are followed as they change, nothing is polled;
//   - idle: the MIT-SCREEN-SAVER extension's time since the last input, read when the idle
//     minutes could first have passed (at most every 30 s while input goes on); once idle, the
//     first raw key, button or motion event (XInput 2) ends it at once, and the events are
//     unsubscribed again so input costs nothing while the person is there.
// It opens a connection of its own to the display, so Qt's event handling is not touched. It
// lives in the desktop program only: the command line never links an X library.
class X11PresenceSource : public QObject {
    Q_OBJECT
public:
    // None when there is no X display to talk to (Wayland without Xwayland, a headless start).
    static std::unique_ptr<X11PresenceSource> create(PresenceMonitor& presence);
    ~X11PresenceSource() override;

private:
    struct State;
    X11PresenceSource(PresenceMonitor& presence, std::unique_ptr<State> state);
    void readEvents();
    void checkActiveWindow();
    void checkIdle();
    void setIdle(bool idle);
    void followInput(bool on);
    void report();

    PresenceMonitor& presence_;
    std::unique_ptr<State> state_;
    QTimer idleCheck_;
    bool fullScreen_ = false;
    bool idle_ = false;
};

}  // namespace tidelo
