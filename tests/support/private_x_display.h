#pragma once

#include <QProcess>
#include <QString>
#include <chrono>

namespace tidelo::test {

// A virtual X display of the test's own (Xvfb, no window manager) and a small client on it, to
// treat the desktop app's real window as a window manager would: find it, ask it to close, see
// whether it is on screen.
class PrivateXDisplay {
public:
    PrivateXDisplay() = default;
    ~PrivateXDisplay();
    PrivateXDisplay(const PrivateXDisplay&) = delete;
    PrivateXDisplay& operator=(const PrivateXDisplay&) = delete;

    // False when Xvfb cannot be started or this build has no X client library; the test should
    // then skip.
    bool start();
    // For DISPLAY, e.g. ":3".
    const QString& name() const { return name_; }

    // The first top-level window on screen whose WM_CLASS names `windowClass` (either part, any
    // case), waiting up to `limit` with this process's event loop running; 0 when none came.
    quint32 waitForWindow(const QString& windowClass, std::chrono::milliseconds limit);
    // Whether the window exists and is mapped.
    bool isShown(quint32 window);
    // Sends WM_DELETE_WINDOW, what a window manager sends when the user closes the window.
    void requestClose(quint32 window);

    // Starts a window manager (openbox) on the display and waits until it manages it; false
    // when none can be started (the test should then skip).
    bool startWindowManager();
    // A window of the test's own that asks to be full screen from the start (as a presentation or
    // a video player does), mapped; waits until the window manager made it the active window.
    // 0 when that did not happen.
    quint32 openFullScreenWindow();
    void destroyWindow(quint32 window);
    // Asks the window manager to put `window` (anyone's) in full screen and waits until it is.
    bool makeFullScreen(quint32 window);
    // The root's _NET_ACTIVE_WINDOW.
    quint32 activeWindow();

private:
    bool hasFullScreenState(quint32 window);
    QProcess xvfb_;
    QProcess windowManager_;
    QString name_;
    void* connection_ = nullptr;  // xcb_connection_t
};

}  // namespace tidelo::test
