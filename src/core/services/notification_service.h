#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "platform/notification_backend.h"

namespace tidelo {

class Clock;

// The app's one door to the system's local notifications: the periodic drink reminders, custom
// and plan reminders, and the immediate care and test notifications.
//
// Notification ids are split by use, and no range overlaps another:
//   0 – 999           periodic reminders of the next seven days, in time order (at most 1000)
//   1000 – 1019       reminders of the day's plan slots (1000 + slot index), cancelled together
//   1020 – 7999       reminders of a plan's slots after the twentieth (1000 + slot index)
//   8000 – 8999       care confirmations (8000 + the current millisecond)
//   9999              the test reminder
//   100000 – 199999   custom reminders set through the assistant: customReminderId() maps the
//                     creation time into this range, so a custom reminder can never replace a
//                     periodic, plan, care or test notification (nor be replaced by one).
// A new notification under an id that is still pending replaces it.
//
// The operations let the backend's errors through; each caller logs them in its own words.
class NotificationService : public QObject {
    Q_OBJECT

public:
    static constexpr int kPeriodicFirstId = 0;
    static constexpr int kPeriodicMaxCount = 1000;
    static constexpr int kPlanFirstId = 1000;
    static constexpr int kPlanLastId = 1019;
    static constexpr int kCareFirstId = 8000;
    static constexpr int kTestId = 9999;
    static constexpr int kCustomFirstId = 100000;
    static constexpr int kCustomLastId = 199999;

    static const QString kTitle;        // "润汀记": periodic and test reminders
    static const QString kCustomTitle;  // custom and plan reminders
    static const QString kCareTitle;    // care confirmations

    NotificationService(NotificationBackend& backend, Clock& clock);

    // The id of a custom reminder created at `createdAtMs` (ms since the epoch).
    static int customReminderId(qint64 createdAtMs);
    // The message list of a reminder style: "活泼", "严肃", or the gentle list for any other text.
    static const QStringList& messagesForStyle(const QString& style);

    // Prepares the platform service. The local zone is fixed when it is first needed (a schedule,
    // a list of what is pending): a command that leaves the schedule alone reads no zone database.
    QCoro::Task<void> init();
    // Takes the device's zone again (after the person changed it); true when it differs.
    bool refreshTimeZone();
    // Where today's periodic reminders count from instead of the wake-up time: the last drink,
    // while "喝水后重新计时" is on (the core reads it from the store). None: the fixed grid.
    using RestartFrom = std::function<std::optional<QDateTime>(const QDateTime& now)>;
    void setRestartFrom(RestartFrom restartFrom) { restartFrom_ = std::move(restartFrom); }
    QCoro::Task<bool> requestPermission();
    // Replaces the pending periodic reminders with those of today and the next six days: from the
    // wake-up time in steps of the interval, the last step before the bedtime (today's from the
    // last drink instead, when restartFrom says so).
    // A bedtime at or before the wake-up time is read as falling on the next day. An interval of
    // zero or less schedules nothing (and says so in the log). Throws for a malformed time text,
    // after the periodic reminders were cancelled. Custom and plan reminders are left alone.
    QCoro::Task<void> scheduleReminders(QString wakeTime, QString bedTime, int intervalMin,
                                        QString reminderStyle = QStringLiteral("温柔"));
    // repeat: "none", "daily" or "weekly". A past time with "none" is quietly not scheduled;
    // a repeating one fires from its next occurrence.
    QCoro::Task<void> scheduleCustomReminder(int id, QString repeat, QDateTime when, QString body);
    QCoro::Task<void> cancelPlanReminders();
    // Cancels each pending notification whose id lies within first..last; nothing else is touched.
    QCoro::Task<void> cancelPendingInRange(int first, int last);
    QCoro::Task<void> showCareNotification(QString name, QString message);
    // A nudge someone sent this person, fetched from an own server: "{name}提醒你喝水：{message}".
    QCoro::Task<void> showNudgeNotification(QString name, QString message);
    // Throws what the platform throws; NotificationError::Kind::noService when no notification
    // server answered. failureMessage() turns the failure into the user's words.
    QCoro::Task<void> showTestNotification(QString reminderStyle);
    QCoro::Task<void> cancelAll();
    // What is still to fire, soonest first, with times in the local zone.
    QCoro::Task<std::vector<PendingNotification>> pending();

    // What a user is told when showing a notification failed: that no notification service answered,
    // or that sending failed.
    static QString failureMessage(const std::exception_ptr& error);
    static const QString kNoServiceMessage;
    static const QString kSendFailedMessage;

    // The local zone every scheduled time is expressed in.
    QTimeZone timeZone() const;

    // The moments of the periodic reminders after `now` (in now's zone), at most kPeriodicMaxCount;
    // `capped` tells whether more were left out. Empty for an interval of zero or less. With
    // `restartFrom` inside a wake window, that window's steps count from it rather than from the
    // wake-up time (still ending before the bedtime).
    static std::vector<QDateTime> reminderTimes(const QDateTime& now, QTime wake, QTime bed, int intervalMin,
                                                bool* capped = nullptr,
                                                std::optional<QDateTime> restartFrom = std::nullopt);

private:
    QDateTime now() const;
    // refreshTimeZone(), also for the first use of the zone.
    bool takeDeviceZone() const;
    static QString pickMessage(const QString& style);

    NotificationBackend& backend_;
    Clock& clock_;
    // Invalid until first needed (see init()).
    mutable QTimeZone zone_;
    RestartFrom restartFrom_;
};

}  // namespace tidelo
