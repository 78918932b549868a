/*
 * Starts an Xvfb server for a test and drives it as an X client over one xcb connection, to find,
 * close and resize windows of the program under test. start() comes first, since the other methods
 * give up with 0, false or nothing while connection_ is null. The full-screen methods also need
 * startWindowManager(), because the active window and the full-screen state they wait for are kept
 * by the window manager. Results are polled with the event loop running, so the test's own Qt code
 * goes on working meanwhile.
 */
#include "support/private_x_display.h"

#include "support/coro.h"

#ifdef TIDELO_TEST_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#endif

namespace tidelo::test {

#ifdef TIDELO_TEST_HAVE_XCB

namespace {

xcb_connection_t* xcb(void* connection) {
    return static_cast<xcb_connection_t*>(connection);
}

// xcb allocates replies with malloc and leaves them to the caller, so they are released with free.
// A failed request gives a null reply, which each user checks.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The 0 asks the server to create the atom if it does not exist yet. Each call waits for a round
// trip to the server.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

}  // namespace

// Clients end before the server: the window manager, then this connection, then Xvfb. Each process
// is asked to end, killed after five seconds, and waited for again so that it is gone before its
// QProcess is destroyed.
PrivateXDisplay::~PrivateXDisplay() {
    if (windowManager_.state() != QProcess::NotRunning) {
        windowManager_.terminate();
        if (!windowManager_.waitForFinished(5000)) windowManager_.kill();
        windowManager_.waitForFinished(5000);
    }
    if (connection_) xcb_disconnect(xcb(connection_));
    if (xvfb_.state() != QProcess::NotRunning) {
        xvfb_.terminate();
        if (!xvfb_.waitForFinished(5000)) xvfb_.kill();
        xvfb_.waitForFinished(5000);
    }
}

bool PrivateXDisplay::start() {
    // Xvfb picks a free display number and writes it to the descriptor given (its output).
    xvfb_.start(
        QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
         QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!xvfb_.waitForStarted(5000)) return false;
    // The number may arrive in pieces, so output is gathered up to the newline: "99\n" becomes 99
    // and the display name ":99". If Xvfb exits or stays silent for ten seconds, the text does not
    // parse and start() fails.
    QByteArray out;
    while (!out.contains('\n') && xvfb_.waitForReadyRead(10'000)) out += xvfb_.readAllStandardOutput();
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (!ok) return false;
    name_ = QStringLiteral(":%1").arg(number);
    xcb_connection_t* c = xcb_connect(name_.toLocal8Bit().constData(), nullptr);
    // xcb_connect returns an object even on failure, and that object must be disconnected too.
    // connection_ stays null in this case.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    connection_ = c;
    return true;
}

// Returns the first visible window whose instance or class name equals windowClass, ignoring case,
// or 0 when the limit passes.
quint32 PrivateXDisplay::waitForWindow(const QString& windowClass, std::chrono::milliseconds limit) {
    xcb_connection_t* c = xcb(connection_);
    if (!c) return 0;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto matches = [&](xcb_window_t window) {
        if (!isShown(window)) return false;
        const Reply<xcb_get_property_reply_t> property(
            xcb_get_property_reply(
                c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr),
            &std::free);
        if (!property) return false;
        // "instance\0class\0"
        const QByteArray value(static_cast<const char*>(xcb_get_property_value(property.get())),
                               xcb_get_property_value_length(property.get()));
        // "xterm\0XTerm\0" splits into "xterm", "XTerm" and an empty last part. windowClass must
        // therefore not be empty, as it would match that last part.
        for (const QByteArray& part : value.split('\0'))
            if (QString::fromLocal8Bit(part).compare(windowClass, Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    const xcb_atom_t clientList = atom(c, "_NET_CLIENT_LIST");
    // The body runs before the deadline is checked, so even a limit of zero makes one search. The
    // window lists are read anew each round because windows come and go.
    do {
        std::vector<xcb_window_t> candidates;
        const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr),
                                                 &std::free);
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            candidates.assign(children, children + xcb_query_tree_children_length(tree.get()));
        }
        // Under a window manager the top-level windows sit inside its frames: its list names them.
        const Reply<xcb_get_property_reply_t> clients(
            xcb_get_property_reply(c, xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, 1024),
                                   nullptr),
            &std::free);
        if (clients) {
            const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(clients.get()));
            // The length is in bytes and a window id takes four: 12 bytes are three windows.
            // Without a window manager the property is missing, the length is 0 and nothing is
            // added.
            candidates.insert(candidates.end(), windows,
                              windows + xcb_get_property_value_length(clients.get()) / 4);
        }
        for (const xcb_window_t window : candidates)
            if (matches(window)) return window;
        spin(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return 0;
}

bool PrivateXDisplay::isShown(quint32 window) {
    xcb_connection_t* c = xcb(connection_);
    if (!c) return false;
    const Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
    // Viewable means that the window and all its ancestors are mapped, so a window inside a hidden
    // frame does not count. A window that is already destroyed gives no reply and so false.
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Asks the program to close the window, as a window manager does for its close button; the program
// decides what happens. With an empty event mask the server delivers the message to the client
// that created the window. The method does not wait for the outcome.
void PrivateXDisplay::requestClose(quint32 window) {
    xcb_connection_t* c = xcb(connection_);
    if (!c) return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(c, "WM_PROTOCOLS");
    event.data.data32[0] = atom(c, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // xcb buffers requests, so without the flush the message could stay in this process.
    xcb_flush(c);
}

namespace {

xcb_window_t rootOf(xcb_connection_t* c) {
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// The first 32-bit value of a window property; 0 when there is none.
quint32 firstValue(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1), nullptr), &std::free);
    // A missing property still yields a reply, but with length 0, so the length is checked before
    // the value is read.
    if (!reply || xcb_get_property_value_length(reply.get()) < 4) return 0;
    return *static_cast<const quint32*>(xcb_get_property_value(reply.get()));
}

// Spins the event loop until `done` or about ten seconds passed.
template <typename F>
bool within10s(F done) {
    // The condition is tested before each pause, so one that already holds costs no waiting. It is
    // called once more for the result, even after it held, and must bear being repeated.
    for (int attempt = 0; attempt < 100 && !done(); ++attempt) spin(std::chrono::milliseconds(100));
    return done();
}

}  // namespace

bool PrivateXDisplay::startWindowManager() {
    xcb_connection_t* c = xcb(connection_);
    if (!c) return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name_);
    // No session bus of the desktop's: the window manager must not meet the test's services.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    windowManager_.setProcessEnvironment(env);
    windowManager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!windowManager_.waitForStarted(5000)) return false;
    const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    // A started process is not yet a working window manager. Only when this property on the root
    // window names a window has it taken over the display.
    return within10s([&] { return firstValue(c, rootOf(c), check, XCB_ATOM_WINDOW) != 0; });
}

// Opens a window that is full screen from the start and waits until it is active too. Without a
// running window manager neither comes about fully, and the result is 0 after about ten seconds.
quint32 PrivateXDisplay::openFullScreenWindow() {
    xcb_connection_t* c = xcb(connection_);
    if (!c) return 0;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t background = screen->black_pixel;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 640, 480, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &background);
    const char windowClass[] = "presenter\0Presenter";
    // sizeof counts the closing zero byte as well, giving the 20 bytes of "presenter\0Presenter\0"
    // that WM_CLASS needs.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof(windowClass), windowClass);
    const xcb_atom_t fullScreen = atom(c, "_NET_WM_STATE_FULLSCREEN");
    // The state is written before mapping because the window manager reads it when the window
    // first appears. A window already mapped has to ask by message, as makeFullScreen() does.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1,
                        &fullScreen);
    xcb_map_window(c, window);
    xcb_flush(c);
    if (!within10s([&] { return activeWindow() == window && hasFullScreenState(window); })) return 0;
    return window;
}

void PrivateXDisplay::destroyWindow(quint32 window) {
    xcb_connection_t* c = xcb(connection_);
    if (!c) return;
    xcb_destroy_window(c, window);
    xcb_flush(c);
}

bool PrivateXDisplay::makeFullScreen(quint32 window) {
    xcb_connection_t* c = xcb(connection_);
    if (!c) return false;
    // What a pager or a keyboard shortcut asks of the window manager (_NET_WM_STATE_ADD).
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(c, "_NET_WM_STATE");
    event.data.data32[0] = 1;
    event.data.data32[1] = atom(c, "_NET_WM_STATE_FULLSCREEN");
    event.data.data32[3] = 1;
    // The message names the window but goes to the root. These two masks deliver it to the window
    // manager, which listens there for such requests.
    xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
    // The window manager answers by changing the window's own property, so that is what is polled.
    return within10s([&] { return hasFullScreenState(window); });
}

// Gives 0 both when no window is active and when the property is missing.
quint32 PrivateXDisplay::activeWindow() {
    xcb_connection_t* c = xcb(connection_);
    return c ? firstValue(c, rootOf(c), atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW) : 0;
}

bool PrivateXDisplay::hasFullScreenState(quint32 window) {
    xcb_connection_t* c = xcb(connection_);
    if (!c) return false;
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 32), nullptr),
        &std::free);
    if (!reply) return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const xcb_atom_t fullScreen = atom(c, "_NET_WM_STATE_FULLSCREEN");
    // The property is a list of four-byte atoms, and full screen may stand anywhere in it: 8 bytes
    // are two states to compare.
    for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i)
        if (atoms[i] == fullScreen) return true;
    return false;
}

#else

// Without xcb at build time start() reports failure, so a test can tell that there is no display.
// The other methods give the same results as above when not connected.
PrivateXDisplay::~PrivateXDisplay() = default;
bool PrivateXDisplay::start() {
    return false;
}
quint32 PrivateXDisplay::waitForWindow(const QString&, std::chrono::milliseconds) {
    return 0;
}
bool PrivateXDisplay::isShown(quint32) {
    return false;
}
void PrivateXDisplay::requestClose(quint32) {}
bool PrivateXDisplay::startWindowManager() {
    return false;
}
quint32 PrivateXDisplay::openFullScreenWindow() {
    return 0;
}
void PrivateXDisplay::destroyWindow(quint32) {}
bool PrivateXDisplay::makeFullScreen(quint32) {
    return false;
}
quint32 PrivateXDisplay::activeWindow() {
    return 0;
}
bool PrivateXDisplay::hasFullScreenState(quint32) {
    return false;
}

#endif

}  // namespace tidelo::test
