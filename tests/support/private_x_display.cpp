#include "support/private_x_display.h"


#include "support/coro.h"

#ifdef TIDELO_TEST_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#endif

namespace tidelo::test {

#ifdef TIDELO_TEST_HAVE_XCB

namespace {

xcb_connection_t* xcb(void* connection) {
    return static_cast<xcb_connection_t*>(connection);
}

// Owns a reply from xcb, which allocates replies with malloc and leaves it to the caller to free
// them.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The 0 means the atom is created when the server does not know it yet. A failed request gives
// XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

}  // namespace

// Leaves the display before stopping its server. Xvfb gets five seconds to end by itself and is
// killed after that.
PrivateXDisplay::~PrivateXDisplay() {
    if (connection_) xcb_disconnect(xcb(connection_));
    if (xvfb_.state() != QProcess::NotRunning) {
        xvfb_.terminate();
        if (!xvfb_.waitForFinished(5000)) xvfb_.kill();
        xvfb_.waitForFinished(5000);
    }
}

bool PrivateXDisplay::start() {
    // Xvfb picks a free display number and writes it to the descriptor given (its output).
    xvfb_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                         QStringLiteral("0"), QStringLiteral("1280x900x24"),
                                         QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!xvfb_.waitForStarted(5000)) return false;
    // The number may arrive in pieces, so output is gathered up to the newline, which marks it as
    // complete. "99\n" gives display ":99"; no output at all fails the conversion below.
    QByteArray out;
    while (!out.contains('\n') && xvfb_.waitForReadyRead(10'000)) out += xvfb_.readAllStandardOutput();
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (!ok) return false;
    name_ = QStringLiteral(":%1").arg(number);
    xcb_connection_t* c = xcb_connect(name_.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(c)) {
        // xcb_connect() returns an object even on failure, and it has to be released all the same.
        // connection_ is set only on success, so a null there means there is no display to ask.
        xcb_disconnect(c);
        return false;
    }
    connection_ = c;
    return true;
}

quint32 PrivateXDisplay::waitForWindow(const QString& windowClass, std::chrono::milliseconds limit) {
    xcb_connection_t* c = xcb(connection_);
    if (!c) return 0;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The windows are checked at least once, even with a limit of zero. Only direct children of
    // the root window are considered.
    do {
        const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &std::free);
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
                if (!isShown(children[i])) continue;
                // The length counts units of four bytes, so up to 1024 bytes of the property are
                // read.
                const Reply<xcb_get_property_reply_t> property(
                    xcb_get_property_reply(
                        c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr),
                    &std::free);
                if (!property) continue;
                // "instance\0class\0"
                const QByteArray value(static_cast<const char*>(xcb_get_property_value(property.get())),
                                       xcb_get_property_value_length(property.get()));
                // Either part may match: "demo\0Demo\0" splits into "demo", "Demo" and an empty
                // piece.
                for (const QByteArray& part : value.split('\0'))
                    if (QString::fromLocal8Bit(part).compare(windowClass, Qt::CaseInsensitive) == 0) return children[i];
            }
        }
        spin(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return 0;
}

// Viewable means that the window and all its ancestors are mapped. A window that is already gone
// yields no reply and counts as not shown.
bool PrivateXDisplay::isShown(quint32 window) {
    xcb_connection_t* c = xcb(connection_);
    if (!c) return false;
    const Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// Sends the message a window manager sends for its close button, so the program can run its own
// closing steps and may even decline. The window can still be there when this returns.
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
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // xcb buffers requests; without the flush the message could stay in this process.
    xcb_flush(c);
}

#else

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

#endif

}  // namespace tidelo::test
