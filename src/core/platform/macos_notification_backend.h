#pragma once

#include <memory>

#include "platform/notification_actions.h"
#include "platform/notification_backend.h"

namespace tidelo {

class Clock;

// Local notifications on macOS through UNUserNotificationCenter: the system keeps the schedule
// (calendar triggers: one-time, daily at a time of day, weekly on a weekday and time) and delivers
// it whether or not the app runs. Only a process with a bundle identifier (the app bundle) may use
// the notification center; elsewhere every call fails with NotificationError and pending() is empty.
//
// Buttons travel as notification categories: each set of buttons becomes a category registered
// with the center, and a notification that should carry them names it. A press comes back
// through the center's delegate and reaches the handler on the event loop. The system shows a
// due notification by itself, so the delivery check can only hold back one that falls due while
// the app is in front.
// Built on Apple platforms only (macos_notification_backend.mm).
class MacNotificationBackend final : public NotificationBackend, public NotificationActions {
public:
    explicit MacNotificationBackend(Clock& clock);
    ~MacNotificationBackend() override;

    QString name() const override { return QStringLiteral("UNUserNotificationCenter"); }

    QCoro::Task<void> initialize() override;
    QCoro::Task<bool> requestPermission() override;
    QCoro::Task<void> schedule(NotificationRequest request) override;
    QCoro::Task<void> show(int id, QString title, QString body) override;
    QCoro::Task<void> cancel(int id) override;
    QCoro::Task<void> cancelAll() override;
    QCoro::Task<std::vector<PendingNotification>> pending() override;

    void setActions(ButtonsFor buttons, ActionHandler handler) override;
    void setDeliveryFilter(DeliveryFilter filter) override;

private:
    // The category carrying the buttons of notification `id`, registered on first use; empty
    // when it has none.
    QString categoryFor(int id);

    struct Impl;
    Clock& clock_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tidelo
