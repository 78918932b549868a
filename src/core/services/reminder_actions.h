#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include "platform/notification_actions.h"

namespace tidelo {

class BackgroundTasks;
class Clock;
class NotificationBackend;
class NotificationService;
class PreferenceStore;
class ReminderHold;
class UserProvider;

// What the app does with its reminders as they are shown: the buttons "喝了一杯" (the first cup
// preset, recorded as a tap on the home tab records it, upload included) and "稍后提醒" (the same
// reminder again in 15 minutes), and holding back periodic reminders once the day's goal is met
// (when the user wants that; plan and custom reminders always come).
//
// Only the desktop app installs this: it is the process that shows reminders and hears the presses.
// Besides the ranges NotificationService lays out, it uses 9000 – 9989 for snoozed reminders and
// the app 9998 for its one notice that it goes on in the background; ReminderHold shows its one
// reminder on the person's return under 9997.
class ReminderActions {
public:
    static const QString kDrinkKey;   // "drink"
    static const QString kSnoozeKey;  // "snooze"
    static const QString kDrinkLabel;
    static const QString kSnoozeLabel;
    // Preference (boolean, true when absent): no periodic reminders once today's goal is met.
    static const QString kSkipWhenGoalMetKey;
    // Preference (integer, ms since the epoch): reminders are held back until then (the tray's
    // "暂停提醒"). The test reminder still comes: it is asked for on the spot.
    static const QString kPausedUntilKey;
    static constexpr int kSnoozeFirstId = 9000;
    static constexpr int kSnoozeLastId = 9989;
    static constexpr int kSnoozeMinutes = 15;
    static_assert(kSnoozeLastId - kSnoozeFirstId + 1 == 990);

    ReminderActions(NotificationActions& actions, NotificationBackend& backend, NotificationService& notifications,
                    UserProvider& user, PreferenceStore& prefs, Clock& clock, BackgroundTasks& tasks);
    // Takes its buttons, handler and check back from the backend, which may live longer.
    ~ReminderActions();
    ReminderActions(const ReminderActions&) = delete;
    ReminderActions& operator=(const ReminderActions&) = delete;

    // Hands the buttons, the press handler and the delivery check to the backend.
    void install();
    // Reminders that fall due while the person is away or busy go to `hold` (after the pause and
    // goal checks, which it applies again when it brings one back). Before install().
    void setHold(ReminderHold* hold);

    // Reminders to drink (periodic, plan, custom, snoozed and the test one) carry the buttons;
    // care confirmations and notices do not.
    static bool isReminder(int id);
    static bool isPeriodic(int id);
    // Where a reminder goes when snoozed: a range of its own, so a snoozed daily custom reminder
    // keeps its rule, and snoozing a snoozed reminder moves it instead of adding another.
    static int snoozeId(int id);

    static bool skipWhenGoalMet(const PreferenceStore& prefs);
    // Until when reminders are paused; invalid when they are not.
    static QDateTime pausedUntil(const PreferenceStore& prefs, const QDateTime& now);
    // False while reminders are paused, and for a periodic reminder while the setting is on and
    // today's goal is met.
    bool allowedNow(const NotificationRequest& request) const;
    // allowedNow, and not held for the person's return.
    bool shouldDeliver(const NotificationRequest& request) const;
    // Runs a press without waiting; failures are logged. A click on the notification itself
    // (kDefaultAction) calls the open handler.
    void handle(const NotificationAction& action);
    void setOpenHandler(std::function<void()> open) { open_ = std::move(open); }
    // The reminder once more, with the same title and body, kSnoozeMinutes from now.
    QCoro::Task<void> snooze(int id, QString title, QString body);

private:
    NotificationActions& actions_;
    NotificationBackend& backend_;
    NotificationService& notifications_;
    UserProvider& user_;
    PreferenceStore& prefs_;
    Clock& clock_;
    BackgroundTasks& tasks_;
    ReminderHold* hold_ = nullptr;
    std::function<void()> open_;
};

}  // namespace tidelo
