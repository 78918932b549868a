/*
 * Turns a wake-up time, a bedtime and an interval into dated notification requests, and passes
 * these and the custom, care and test messages to the backend. scheduleReminders parses the two
 * texts, gets the moments from reminderTimes and swaps the whole periodic id range in one backend
 * call. Times are expressed in one zone, cached in zone_ on first use and changed only by
 * refreshTimeZone, so after a zone change a caller refreshes first and schedules again. Backend
 * exceptions pass through the coroutines to the caller, and failureMessage turns a caught one into
 * text for the user.
 */
#include "services/notification_service.h"

#include <QRandomGenerator>
#include <exception>

#include "models/profile_words.h"
#include "platform/clock.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

const QString NotificationService::kTitle = QStringLiteral("润汀记");
const QString NotificationService::kCustomTitle = QStringLiteral("润汀记 · 自定义提醒");
const QString NotificationService::kCareTitle = QStringLiteral("润汀记 · 心连心");
const QString NotificationService::kNoServiceMessage =
    QStringLiteral("没有通知服务响应，提醒无法显示。请确认系统通知服务正在运行");
const QString NotificationService::kSendFailedMessage = QStringLiteral("发送通知失败");

namespace {

// pickMessage draws an index below the list's size, so none of the three lists may become empty.
const QStringList kLively = {
    QStringLiteral("叮咚！你的水杯在召唤你！"), QStringLiteral("喝水时间到！冲冲冲！"),
    QStringLiteral("嘿！别忘了你的水杯！"),     QStringLiteral("水分补给站上线！快来打卡！"),
    QStringLiteral("滴滴滴～喝水小闹钟响啦！"),
};

const QStringList kSerious = {
    QStringLiteral("距上次饮水已过设定时间，请及时补充水分"),
    QStringLiteral("请注意：长时间未饮水会影响身体机能"),
    QStringLiteral("提醒：按时饮水是维持健康的基本要求"),
    QStringLiteral("您已超过提醒间隔未饮水，请立即补充"),
    QStringLiteral("健康提示：保持规律饮水习惯至关重要"),
};

const QStringList kGentle = {
    QStringLiteral("该喝水啦，来一杯温水吧 ~"), QStringLiteral("工作辛苦了，记得补充水分哦"),
    QStringLiteral("休息一下，喝杯水再继续"),   QStringLiteral("你的身体需要水分，快去喝一杯吧"),
    QStringLiteral("今天喝够水了吗？来一杯吧"),
};

// "HH:mm" (24-hour). Anything else fails the caller's whole operation.
QTime parseTimeOfDay(const QString& text) {
    const QStringList parts = text.split(u':');
    bool hourOk = false;
    bool minuteOk = false;
    // With any count of parts other than two both flags stay false, so nothing is read past the
    // list and the check below throws. The flags matter even with two parts: toInt gives 0 for
    // "ab", which would otherwise pass as midnight. "7:5" is accepted as 07:05, while "24:00" is
    // refused.
    const int hour = parts.size() == 2 ? parts[0].toInt(&hourOk) : -1;
    const int minute = parts.size() == 2 ? parts[1].toInt(&minuteOk) : -1;
    if (!hourOk || !minuteOk || hour < 0 || hour > 23 || minute < 0 || minute > 59) {
        throw UserFacingError(QStringLiteral("提醒时间格式不正确：%1").arg(text));
    }
    return QTime(hour, minute);
}

}  // namespace

NotificationService::NotificationService(NotificationBackend& backend, Clock& clock)
    : backend_(backend), clock_(clock) {}

int NotificationService::customReminderId(qint64 createdAtMs) {
    // The last five digits of the time become the offset: 1700000123456 gives 23456 and the id
    // 123456. The remainder of a negative time is negative in C++, so -1 is lifted to 99999 and
    // gives 199999, still inside the range.
    const qint64 offset = createdAtMs % 100000;
    return kCustomFirstId + int(offset < 0 ? offset + 100000 : offset);
}

const QStringList& NotificationService::messagesForStyle(const QString& style) {
    switch (reminderStyleOf(style)) {
    case ReminderStyle::lively: return kLively;
    case ReminderStyle::serious: return kSerious;
    case ReminderStyle::gentle: break;
    }
    return kGentle;
}

QString NotificationService::pickMessage(const QString& style) {
    const QStringList& messages = messagesForStyle(style);
    return messages.at(int(QRandomGenerator::global()->bounded(qsizetype(messages.size()))));
}

QTimeZone NotificationService::timeZone() const {
    // Only the first use reads the device's zone; later calls keep the cached one even if the
    // device has moved on.
    if (!zone_.isValid()) takeDeviceZone();
    return zone_.isValid() ? zone_ : clock_.timeZone();
}

QDateTime NotificationService::now() const {
    return clock_.now().toTimeZone(timeZone());
}

QCoro::Task<void> NotificationService::init() {
    co_await backend_.initialize();
}

bool NotificationService::refreshTimeZone() { return takeDeviceZone(); }

bool NotificationService::takeDeviceZone() const {
    // Qt reads the system's complete zone database; look the device's zone up there by name so
    // daylight-saving rules apply to every scheduled time.
    const QTimeZone device = clock_.timeZone();
    const QTimeZone named(device.id());
    const QTimeZone zone = named.isValid() ? named : device;
    // An unset zone_ never counts as equal, so the first call stores the zone and reports a
    // change. Requests already handed to the backend are not touched here.
    if (zone_.isValid() && zone == zone_) return false;
    zone_ = zone;
    log::line(QStringLiteral("NotificationService: local time zone %1").arg(QString::fromUtf8(zone_.id())));
    return true;
}

QCoro::Task<bool> NotificationService::requestPermission() {
    co_return co_await backend_.requestPermission();
}

std::vector<QDateTime> NotificationService::reminderTimes(const QDateTime& now, QTime wake, QTime bed,
                                                          int intervalMin, bool* capped,
                                                          std::optional<QDateTime> restartFrom) {
    std::vector<QDateTime> times;
    // Cleared before the early return, so the caller never reads a stale value.
    if (capped) *capped = false;
    if (intervalMin <= 0) return times;
    const QTimeZone zone = now.timeZone();
    // A bedtime at or before the wake-up time is on the next day (a night shift). Then the window
    // that began yesterday may still be running now, so it is laid out too (its past steps skip).
    const bool overnight = bed <= wake;
    // Widened before the multiplication, so a huge interval cannot overflow an int.
    const qint64 stepSecs = qint64(intervalMin) * 60;
    // Calendar days, not "now + d × 24 h": on a daylight-saving day that would visit one date
    // twice (double reminders) and skip another.
    for (int d = overnight ? -1 : 0; d < 7; ++d) {
        const QDate date = now.date().addDays(d);
        // For a night shift from 22:00 to 06:00 the window of d = -1 ends this morning: at 02:00
        // with a 60 min interval it still yields 03:00, 04:00 and 05:00. Equal wake-up and bed
        // times give a window reaching to the same time on the next day.
        const QDateTime end = localWallTime(overnight ? date.addDays(1) : date, bed, zone);
        // Not const, because a drink inside the window replaces it: waking at 08:00, drinking at
        // 10:20 and a 60 min interval give 11:20, 12:20 and so on. If the drink plus one step
        // reaches the bedtime, this window yields nothing.
        QDateTime first = localWallTime(date, wake, zone);
        // The window the drink fell in counts from the drink.
        if (restartFrom && *restartFrom >= first && *restartFrom < end) first = restartFrom->addSecs(stepSecs);
        // The end is excluded: 08:00 to 22:00 in steps of 120 min stops at 20:00. addSecs adds
        // elapsed time, so wall-clock times shift after a daylight-saving change within the
        // window.
        for (QDateTime start = first; start < end; start = start.addSecs(stepSecs)) {
            // Skipped before the count is checked, so past steps use up none of the limit.
            if (start <= now) continue;
            if (int(times.size()) >= kPeriodicMaxCount) {
                // More would spill into the plan, care and test ids.
                if (capped) *capped = true;
                // Reached only when one more moment exists beyond the limit; exactly 1000 leaves
                // capped false. From 08:00 to 22:00, 5 min steps make 168 a day and are cut during
                // the sixth full day.
                return times;
            }
            times.push_back(start);
        }
    }
    return times;
}

QCoro::Task<void> NotificationService::scheduleReminders(QString wakeTime, QString bedTime, int intervalMin,
                                                         QString reminderStyle) {
    // Only the periodic reminders are replaced: the assistant's custom reminders and the plan's
    // are the user's own and outlive a restart or a settings change.
    std::vector<NotificationRequest> requests;
    bool capped = false;
    std::exception_ptr malformed;
    try {
        // Both texts are parsed before any request is built, so a malformed one leaves the list
        // empty.
        const QTime wake = parseTimeOfDay(wakeTime);
        const QTime bed = parseTimeOfDay(bedTime);
        // An interval of zero or less would never advance: none can be laid out.
        if (intervalMin > 0) {
            int id = kPeriodicFirstId;
            // Read once, so the restart point and the layout are judged against the same moment.
            const QDateTime at = now();
            // Calling an empty std::function would throw, so an unset callback means the fixed
            // grid.
            const std::optional<QDateTime> from = restartFrom_ ? restartFrom_(at) : std::nullopt;
            // Each reminder fires once and gets its own random text now, at scheduling time.
            // Nothing here repeats, so the reminders run out after the laid-out days unless this
            // method is called again.
            for (const QDateTime& when : reminderTimes(at, wake, bed, intervalMin, &capped, from))
                requests.push_back(NotificationRequest{id++, kTitle, pickMessage(reminderStyle), when, NotificationRepeat::None});
        }
    } catch (...) {
        // Kept rather than handled here, because co_await is not allowed inside a catch block and
        // the old reminders must be replaced first.
        malformed = std::current_exception();
    }
    // The previous reminders go all the same: the settings that replaced them asked for these.
    const qsizetype count = qsizetype(requests.size());
    // Both ends of the range are inclusive, 0 to 999. The count above is taken before the vector
    // is moved away.
    co_await backend_.replaceRange(kPeriodicFirstId, kPeriodicFirstId + kPeriodicMaxCount - 1, std::move(requests));
    if (malformed) std::rethrow_exception(malformed);
    if (intervalMin <= 0) {
        log::line(
            QStringLiteral("NotificationService: reminder interval %1 min is not positive, no reminders "
                           "scheduled")
                .arg(intervalMin));
        co_return;
    }
    if (capped) {
        log::line(
            QStringLiteral("NotificationService: interval %1 min gives more than %2 reminders, later ones "
                           "left out")
                .arg(intervalMin)
                .arg(kPeriodicMaxCount));
    }
    log::line(QStringLiteral("NotificationService: scheduled %1 notifications").arg(count));
}

QCoro::Task<void> NotificationService::scheduleCustomReminder(int id, QString repeat, QDateTime when,
                                                              QString body) {
    const QDateTime local = when.toTimeZone(timeZone());
    const NotificationRepeat mode = repeatFromName(repeat);
    // The comparison is strict, so a time equal to now still goes to the backend.
    if (mode == NotificationRepeat::None && local < now()) co_return;
    NotificationRequest request{id, kCustomTitle, std::move(body), local, mode};
    co_await backend_.schedule(std::move(request));
}

QCoro::Task<void> NotificationService::cancelPlanReminders() {
    // The cancels are awaited one after another, and an exception from one ends the loop.
    for (int id = kPlanFirstId; id <= kPlanLastId; ++id) co_await backend_.cancel(id);
}

QCoro::Task<void> NotificationService::cancelPendingInRange(int first, int last) {
    co_await backend_.cancelRange(first, last);
}

QCoro::Task<void> NotificationService::showCareNotification(QString name, QString message) {
    // The millisecond part is 0 to 999, so the id stays within 8000 to 8999: at .345 it is 8345.
    const int id = kCareFirstId + now().time().msec();
    // The two-argument arg fills both places in one pass; with chained calls a "%2" inside the
    // name would be replaced by the message.
    co_await backend_.show(id, kCareTitle, QStringLiteral("已向%1发送关怀：%2").arg(name, message));
}

QCoro::Task<void> NotificationService::showNudgeNotification(QString name, QString message) {
    const int id = kCareFirstId + now().time().msec();
    co_await backend_.show(id, kCareTitle, QStringLiteral("%1提醒你喝水：%2").arg(name, message));
}

QCoro::Task<void> NotificationService::showTestNotification(QString reminderStyle) {
    co_await backend_.show(kTestId, kTitle, pickMessage(reminderStyle));
}

QString NotificationService::failureMessage(const std::exception_ptr& error) {
    try {
        // Rethrowing is how the type behind an exception_ptr is found out. The pointer must not be
        // null, as rethrowing a null one is undefined.
        std::rethrow_exception(error);
    } catch (const NotificationError& e) {
        return e.kind() == NotificationError::Kind::noService ? kNoServiceMessage : kSendFailedMessage;
    } catch (...) {
        return kSendFailedMessage;
    }
}

QCoro::Task<void> NotificationService::cancelAll() {
    co_await backend_.cancelAll();
}

QCoro::Task<std::vector<PendingNotification>> NotificationService::pending() {
    std::vector<PendingNotification> result = co_await backend_.pending();
    const QTimeZone zone = timeZone();
    // Changes only the zone a time is expressed in, not the instant, so the backend's order stays
    // valid.
    for (auto& item : result) item.nextFire = item.nextFire.toTimeZone(zone);
    co_return result;
}

}  // namespace tidelo
