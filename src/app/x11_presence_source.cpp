#include "app/x11_presence_source.h"

#include <QSocketNotifier>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/presence_monitor.h"
#include "utils/log.h"

#if defined(TIDELO_HAVE_X11_PRESENCE)
#include <unistd.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>
#endif

namespace tidelo {

namespace {

const QString kSource = QStringLiteral("x11");
// The least time between two looks at the idle time.
constexpr std::chrono::milliseconds kMinIdleCheck = std::chrono::seconds(30);

}  // namespace

#if defined(TIDELO_HAVE_X11_PRESENCE)

struct X11PresenceSource::State {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t activeWindow = 0;
    xcb_atom_t wmState = 0;
    xcb_atom_t fullScreen = 0;
    xcb_atom_t wmPid = 0;
    xcb_window_t followed = 0;  // the active window whose state we listen to
    bool screenSaver = false;
    uint8_t xinputOpcode = 0;  // 0: no XInput 2
    std::unique_ptr<QSocketNotifier> notifier;

    ~State() {
        notifier.reset();
        if (connection) xcb_disconnect(connection);
    }
};

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : 0;
    std::free(reply);
    return result;
}

// A property of `window`; a failure (the window is gone) is taken here, not left in the event queue.
xcb_get_property_reply_t* readProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                                       xcb_atom_t type, uint32_t length) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, length), &error);
    std::free(error);
    return reply;
}

void listenToProperties(xcb_connection_t* c, xcb_window_t window, bool on) {
    const uint32_t mask = on ? XCB_EVENT_MASK_PROPERTY_CHANGE : XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
}

}  // namespace

std::unique_ptr<X11PresenceSource> X11PresenceSource::create(PresenceMonitor& presence) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) return nullptr;
    auto state = std::make_unique<State>();
    int screenNumber = 0;
    state->connection = xcb_connect(nullptr, &screenNumber);
    if (!state->connection || xcb_connection_has_error(state->connection)) {
        log::line(QStringLiteral("Presence: no X display to watch"));
        return nullptr;
    }
    xcb_connection_t* c = state->connection;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) return nullptr;
    state->root = screens.data->root;
    state->activeWindow = atom(c, "_NET_ACTIVE_WINDOW");
    state->wmState = atom(c, "_NET_WM_STATE");
    state->fullScreen = atom(c, "_NET_WM_STATE_FULLSCREEN");
    state->wmPid = atom(c, "_NET_WM_PID");

    const xcb_query_extension_reply_t* saver = xcb_get_extension_data(c, &xcb_screensaver_id);
    state->screenSaver = saver && saver->present;
    const xcb_query_extension_reply_t* xinput = xcb_get_extension_data(c, &xcb_input_id);
    if (xinput && xinput->present) {
        xcb_input_xi_query_version_reply_t* version =
            xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr);
        if (version && version->major_version >= 2) state->xinputOpcode = xinput->major_opcode;
        std::free(version);
    }
    return std::unique_ptr<X11PresenceSource>(new X11PresenceSource(presence, std::move(state)));
}

X11PresenceSource::X11PresenceSource(PresenceMonitor& presence, std::unique_ptr<State> state)
    : presence_(presence), state_(std::move(state)) {
    xcb_connection_t* c = state_->connection;
    listenToProperties(c, state_->root, true);
    xcb_flush(c);
    state_->notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    connect(state_->notifier.get(), &QSocketNotifier::activated, this, &X11PresenceSource::readEvents);
    presence_.noteOffered(QStringLiteral("X11 _NET_ACTIVE_WINDOW"));
    if (state_->screenSaver) {
        presence_.noteOffered(QStringLiteral("X11 MIT-SCREEN-SAVER"));
        presence_.reportIdleDetection(kSource, true);
        idleCheck_.setSingleShot(true);
        connect(&idleCheck_, &QTimer::timeout, this, &X11PresenceSource::checkIdle);
        connect(&presence_, &PresenceMonitor::idleMinutesChanged, this, &X11PresenceSource::checkIdle);
        checkIdle();
    }
    if (state_->xinputOpcode) presence_.noteOffered(QStringLiteral("X11 XInput 2 raw events"));
    checkActiveWindow();
    readEvents();
}

X11PresenceSource::~X11PresenceSource() {
    presence_.reportIdleDetection(kSource, false);
    presence_.report(kSource, {});
}

void X11PresenceSource::readEvents() {
    xcb_connection_t* c = state_->connection;
    // A reply waited for elsewhere may have pulled events off the socket into xcb's queue, where
    // the socket notifier never sees them: everything queued is taken here, including what the
    // checks below bring in.
    for (;;) {
        bool activeChanged = false;
        bool input = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_PROPERTY_NOTIFY) {
                const auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
                if ((property->window == state_->root && property->atom == state_->activeWindow) ||
                    (property->window == state_->followed && property->atom == state_->wmState))
                    activeChanged = true;
            } else if (type == XCB_GE_GENERIC) {
                const auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
                if (generic->extension == state_->xinputOpcode) input = true;
            }
            // Anything else (an error for a window that went away while we unsubscribed) needs no
            // answer: the next change of the active window says what is in front.
            std::free(event);
        }
        if (xcb_connection_has_error(c)) {
            log::line(QStringLiteral("Presence: the X display went away"));
            state_->notifier->setEnabled(false);
            idleCheck_.stop();
            fullScreen_ = idle_ = false;
            report();
            return;
        }
        if (input && idle_) setIdle(false);
        if (!activeChanged) return;
        checkActiveWindow();
    }
}

void X11PresenceSource::checkActiveWindow() {
    xcb_connection_t* c = state_->connection;
    xcb_window_t active = 0;
    if (xcb_get_property_reply_t* reply =
            readProperty(c, state_->root, state_->activeWindow, XCB_ATOM_WINDOW, 1)) {
        if (xcb_get_property_value_length(reply) >= 4)
            active = *static_cast<xcb_window_t*>(xcb_get_property_value(reply));
        std::free(reply);
    }
    if (active != state_->followed) {
        if (state_->followed) listenToProperties(c, state_->followed, false);
        state_->followed = active;
        if (active) listenToProperties(c, active, true);
    }
    bool fullScreen = false;
    if (active) {
        if (xcb_get_property_reply_t* reply = readProperty(c, active, state_->wmState, XCB_ATOM_ATOM, 64)) {
            const auto* atoms = static_cast<xcb_atom_t*>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / 4;
            fullScreen = std::find(atoms, atoms + count, state_->fullScreen) != atoms + count;
            std::free(reply);
        }
        // Our own window in full screen is the person looking at us, not a presentation.
        if (fullScreen) {
            if (xcb_get_property_reply_t* reply =
                    readProperty(c, active, state_->wmPid, XCB_ATOM_CARDINAL, 1)) {
                if (xcb_get_property_value_length(reply) >= 4 &&
                    *static_cast<uint32_t*>(xcb_get_property_value(reply)) == uint32_t(::getpid()))
                    fullScreen = false;
                std::free(reply);
            }
        }
    }
    xcb_flush(c);
    if (fullScreen != fullScreen_) {
        fullScreen_ = fullScreen;
        report();
    }
}

void X11PresenceSource::checkIdle() {
    xcb_connection_t* c = state_->connection;
    const std::chrono::milliseconds threshold = std::chrono::minutes(presence_.idleMinutes());
    xcb_screensaver_query_info_reply_t* info =
        xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, state_->root), nullptr);
    if (!info) return;
    const std::chrono::milliseconds sinceInput(info->ms_since_user_input);
    std::free(info);
    if (sinceInput >= threshold) {
        setIdle(true);
        // With raw input events the return is heard at once; without, looked for every 30 s.
        if (!state_->xinputOpcode) idleCheck_.start(kMinIdleCheck);
        readEvents();
        return;
    }
    if (idle_) setIdle(false);
    // The earliest moment the threshold could be reached, if no input comes meanwhile.
    idleCheck_.start(std::max(kMinIdleCheck, threshold - sinceInput));
    readEvents();
}

void X11PresenceSource::setIdle(bool idle) {
    if (idle == idle_) return;
    idle_ = idle;
    followInput(idle && state_->xinputOpcode);
    if (!idle) idleCheck_.start(std::chrono::minutes(presence_.idleMinutes()));
    report();
}

void X11PresenceSource::followInput(bool on) {
    if (!state_->xinputOpcode) return;
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } masks{{XCB_INPUT_DEVICE_ALL, 1},
            on ? uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                          XCB_INPUT_XI_EVENT_MASK_RAW_MOTION)
               : 0u};
    xcb_input_xi_select_events(state_->connection, state_->root, 1, &masks.head);
    xcb_flush(state_->connection);
}

void X11PresenceSource::report() {
    PauseReasons reasons;
    if (fullScreen_) reasons |= PauseReason::fullScreen;
    if (idle_) reasons |= PauseReason::idle;
    presence_.report(kSource, reasons);
}

#else

struct X11PresenceSource::State {};

std::unique_ptr<X11PresenceSource> X11PresenceSource::create(PresenceMonitor& /*presence*/) {
    return nullptr;
}
X11PresenceSource::X11PresenceSource(PresenceMonitor& presence, std::unique_ptr<State> state)
    : presence_(presence), state_(std::move(state)) {}
X11PresenceSource::~X11PresenceSource() = default;
void X11PresenceSource::readEvents() {}
void X11PresenceSource::checkActiveWindow() {}
void X11PresenceSource::checkIdle() {}
void X11PresenceSource::setIdle(bool) {}
void X11PresenceSource::followInput(bool) {}
void X11PresenceSource::report() {}

#endif

}  // namespace tidelo
