#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "platform/notification_backend.h"

namespace tidelo {

// A button offered on a shown notification: the key it reports back and the label it shows.
struct NotificationButton {
    QString key;
    QString label;
};

// The key a click on the notification's body reports: every notification this process shows offers
// it (the desktop app opens its window on the home tab).
inline const QString kDefaultAction = QStringLiteral("default");

// A button the user pressed on a notification this process showed.
struct NotificationAction {
    int id = 0;  // our id of the notification
    QString key;
    QString title;
    QString body;
};

// What a notification service that shows notifications from this process offers beyond
// NotificationBackend: buttons on them, and a last word on each scheduled one as it falls due.
// The freedesktop backend and the macOS one implement it; where the system delivers by itself
// (macOS) the last word applies only to what falls due while the app is in front.
class NotificationActions {
public:
    virtual ~NotificationActions() = default;

    // The buttons a notification carries when this process shows it, and what a press does. Only
    // presses on notifications shown by this process reach the handler. Empty functions: none.
    using ButtonsFor = std::function<std::vector<NotificationButton>(int id)>;
    using ActionHandler = std::function<void(const NotificationAction&)>;
    virtual void setActions(ButtonsFor buttons, ActionHandler handler) = 0;
    // Asked when a scheduled notification falls due: false keeps it off the screen (a one-time
    // one is still used up, a repeating one still moves on).
    using DeliveryFilter = std::function<bool(const NotificationRequest&)>;
    virtual void setDeliveryFilter(DeliveryFilter filter) = 0;
    // Told of a scheduled notification found too late to show (the machine slept through it),
    // as it is dropped or moved on. Where the system delivers by itself nothing is found late.
    using MissedHandler = std::function<void(const NotificationRequest&, const QDateTime& due)>;
    virtual void setMissedHandler(MissedHandler /*handler*/) {}
    // A notification this process showed with buttons is still on screen: a press on it would
    // come back to this process, so the process must not go away meanwhile.
    virtual bool awaitsAnswer() const { return false; }
};

}  // namespace tidelo
