/*
 * Shared scheduling arithmetic for the notification backends, plus a default range replacement
 * built from their own pending, cancel and schedule calls. nextOccurrence picks a calendar day in
 * the anchor's zone and hands it to localWallTime, which turns day and time into a real moment
 * even across a clock change. The repeat names convert both ways, with unknown text read as
 * one-time.
 */
#include "platform/notification_backend.h"

#include <QTimeZone>

namespace tidelo {

// Cancels run before schedules, so a new request that reuses an old id is not removed again.
QCoro::Task<void> NotificationBackend::replaceRange(int first, int last, std::vector<NotificationRequest> requests) {
    const std::vector<PendingNotification> scheduled = co_await pending();
    for (const auto& notification : scheduled) {
        const int id = notification.request.id;
        if (id >= first && id <= last) co_await cancel(id);
    }
    for (NotificationRequest& request : requests) co_await schedule(std::move(request));
}

QString repeatName(NotificationRepeat repeat) {
    switch (repeat) {
        case NotificationRepeat::Daily:
            return QStringLiteral("daily");
        case NotificationRepeat::Weekly:
            return QStringLiteral("weekly");
        case NotificationRepeat::None:
            break;
    }
    return QStringLiteral("none");
}

NotificationRepeat repeatFromName(const QString& name) {
    if (name == QLatin1String("daily")) return NotificationRepeat::Daily;
    if (name == QLatin1String("weekly")) return NotificationRepeat::Weekly;
    return NotificationRepeat::None;
}

QDateTime localWallTime(const QDate& date, const QTime& time, const QTimeZone& zone) {
    QDateTime result(date, time, zone);
    // With 02:00 to 03:00 skipped, 02:30 is tried minute by minute until 03:00 is valid.
    for (int minutes = 1; !result.isValid() && minutes <= 24 * 60; ++minutes) {
        const QTime later = QTime(time.hour(), time.minute()).addSecs(minutes * 60);
        if (later < time) break;  // the gap would run past midnight: no such day in practice
        result = QDateTime(date, later, zone);
    }
    return result;
}

QDateTime nextOccurrence(const QDateTime& anchor, NotificationRepeat repeat, const QDateTime& after) {
    if (repeat == NotificationRepeat::None) return anchor;
    const QTimeZone zone = anchor.timeZone();
    const QTime time = anchor.time();
    // The day is taken in the anchor's zone, where `after` may fall on another date.
    QDate day = after.toTimeZone(zone).date();
    const int step = repeat == NotificationRepeat::Daily ? 1 : 7;
    if (repeat == NotificationRepeat::Weekly) {
        // Days ahead to the anchor's weekday, 0 to 6: anchor Monday (1), today Thursday (4) gives
        // (1 - 4 + 7) % 7 = 4.
        day = day.addDays((anchor.date().dayOfWeek() - day.dayOfWeek() + 7) % 7);
    }
    // At most two steps: today's (or this week's) slot may already be past.
    for (int i = 0; i < 3; ++i, day = day.addDays(step)) {
        const QDateTime candidate = localWallTime(day, time, zone);
        // Strictly later: a daily 09:00 asked at exactly 09:00 gives tomorrow's.
        if (candidate.isValid() && candidate > after) return candidate;
    }
    return localWallTime(day, time, zone);
}

}  // namespace tidelo
