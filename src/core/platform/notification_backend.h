#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tidelo {

class Clock;
class Database;

enum class NotificationRepeat { None, Daily, Weekly };

// "none", "daily", "weekly".
QString repeatName(NotificationRepeat repeat);
// Exactly "daily" or "weekly" repeat; any other text is a one-time notification.
NotificationRepeat repeatFromName(const QString& name);

struct NotificationRequest {
    int id = 0;
    QString title;
    QString body;
    // One-time: the moment it fires. Daily: its time of day; weekly: its weekday and time of day,
    // both as wall-clock values in this date-time's own zone (so 09:00 stays 09:00 across a
    // daylight-saving change).
    QDateTime when;
    NotificationRepeat repeat = NotificationRepeat::None;
};

// A scheduled notification as the platform holds it: the request, and when it fires next.
struct PendingNotification {
    NotificationRequest request;
    QDateTime nextFire;
};

// The first moment strictly after `after` that matches a daily or weekly rule anchored at
// `anchor` (wall-clock time in anchor's zone); a one-time anchor is returned as it is. A wall time
// that does not exist on a day (skipped by a daylight-saving change) fires at the first moment
// after the gap.
QDateTime nextOccurrence(const QDateTime& anchor, NotificationRepeat repeat, const QDateTime& after);

// The wall time `time` on `date` in `zone`; a wall time skipped by a spring-forward change is
// moved to the first minute after the gap (Qt would give an invalid date-time).
QDateTime localWallTime(const QDate& date, const QTime& time, const QTimeZone& zone);

// The platform refused a request (a one-time notification not ahead of now), or no notification
// service answered it. The text is for the log; NotificationService::failureMessage gives the
// user's words.
class NotificationError : public std::runtime_error {
public:
    enum class Kind {
        refused,    // a service answered and said no
        noService,  // nothing answered: no notification server runs, or it did not reply in time
    };
    explicit NotificationError(const QString& message, Kind kind = Kind::refused)
        : std::runtime_error(message.toStdString()), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// The operating system's local notification service. A request with an id that is already pending
// replaces it. Repeating notifications first fire at their next occurrence after now, then every
// day or week; the schedule survives restarts of the app.
class NotificationBackend {
public:
    virtual ~NotificationBackend() = default;

    // Which service this is, in a few words, for the debug screen's platform information.
    virtual QString name() const = 0;

    virtual QCoro::Task<void> initialize() = 0;
    // True when the platform lets the app show notifications.
    virtual QCoro::Task<bool> requestPermission() = 0;
    // Throws NotificationError for a one-time request that is not ahead of now.
    virtual QCoro::Task<void> schedule(NotificationRequest request) = 0;
    // Shows a notification at once (it replaces one shown or pending under the same id).
    virtual QCoro::Task<void> show(int id, QString title, QString body) = 0;
    virtual QCoro::Task<void> cancel(int id) = 0;
    // Replaces everything pending within first..last with `requests` (ids within the range). By
    // default one cancel per pending id in the range, then a schedule each; a platform that can
    // does it at once, so nobody sees half a layout.
    virtual QCoro::Task<void> replaceRange(int first, int last, std::vector<NotificationRequest> requests);
    // Cancels each pending notification whose id lies within first..last; nothing else is touched.
    QCoro::Task<void> cancelRange(int first, int last) { co_await replaceRange(first, last, {}); }
    virtual QCoro::Task<void> cancelAll() = 0;
    // Everything still to fire, soonest first.
    virtual QCoro::Task<std::vector<PendingNotification>> pending() = 0;
};

struct PlatformNotificationOptions {
    // Deliver due notifications from a timer in this process (the desktop app). A short-lived
    // command only edits the schedule. Ignored where the system delivers by itself (macOS).
    bool deliver = false;
};

// The notification service of the platform this build runs on.
std::unique_ptr<NotificationBackend> createPlatformNotificationBackend(Database& database, Clock& clock,
                                                                       PlatformNotificationOptions options);

}  // namespace tidelo
