/*
 * Decides where plan slots stand relative to a given moment, and forms small display texts for the
 * plan, the weather and the basic goal. slotDateTime turns a slot's text into a moment; slotState
 * and upcomingSlotTimes build on it and absorb its FormatError, so one unreadable slot does not
 * stop the others. The moment is passed in, so a caller that uses one `now` for a whole list gets
 * answers that agree.
 */
#include "features/plan/utils/plan_view_logic.h"

#include <QRegularExpression>
#include <cmath>

#include "platform/notification_backend.h"
#include "providers/user_provider.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo::plan {

QDateTime slotDateTime(const QString& time, const QDateTime& now) {
    const QStringList parts = time.split(u':');
    if (parts.size() != 2) throw FormatError(QStringLiteral("expected two numbers separated by a colon"));
    static const QRegularExpression whole(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    // 64 bits wide because an hour count near int's limit times 60 would overflow an int.
    qint64 numbers[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        bool ok = false;
        const int n = parts[i].trimmed().toInt(&ok);
        // The pattern fixes the allowed shape and toInt adds the range check: 99999999999 matches
        // the pattern but does not fit an int.
        if (!whole.match(parts[i]).hasMatch() || !ok)
            throw FormatError(QStringLiteral("invalid number \"%1\"").arg(parts[i]));
        numbers[i] = n;
    }
    const qint64 minutes = numbers[0] * 60 + numbers[1];
    // Division rounds down, also below zero, so that rest stays within 0 to 1439 and QTime gets a
    // valid hour and minute. For "-1:00" minutes is -60, days is -(1499 / 1440) = -1 and rest is
    // 1380, which is 23:00 of the day before.
    const qint64 days = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
    const qint64 rest = minutes - days * 1440;
    const QDateTime when = localWallTime(now.date().addDays(days), QTime(int(rest / 60), int(rest % 60)),
                                         now.timeZone());
    if (!when.isValid()) throw FormatError(QStringLiteral("time out of range"));
    return when;
}

SlotState slotState(const QString& time, const QDateTime& now) {
    QDateTime when;
    try {
        when = slotDateTime(time, now);
    } catch (const FormatError&) {
        return SlotState::later;
    }
    // At exactly the slot's time this is false, and zero minutes ahead then counts as near.
    if (now > when) return SlotState::past;
    // Whole minutes ahead, the fraction dropped: 30 min 59 s ahead is still near.
    const qint64 minutesAhead = now.msecsTo(when) / 60000;
    return minutesAhead <= 30 ? SlotState::near : SlotState::later;
}

QString slotStateName(SlotState state) {
    switch (state) {
        case SlotState::past: return QStringLiteral("past");
        case SlotState::near: return QStringLiteral("near");
        case SlotState::later: return QStringLiteral("later");
    }
    return QString();
}

QStringList upcomingSlotTimes(const QList<PlanTimeSlot>& list, const QDateTime& now) {
    QStringList times;
    for (const PlanTimeSlot& slot : list) {
        try {
            // Strictly later: a slot due at this very moment is left out, although slotState still
            // calls it near.
            if (slotDateTime(slot.time, now) > now) times.append(slot.time);
        } catch (...) {
            log::line(QStringLiteral("Error parsing slot time \"%1\": %2")
                          .arg(slot.time, describeException(std::current_exception())));
        }
    }
    return times;
}

QString weatherIcon(int weatherCode) {
    // First matching row wins.
    if (weatherCode == 0) return QStringLiteral("☀️");
    if (weatherCode >= 1 && weatherCode <= 2) return QStringLiteral("⛅");
    if (weatherCode == 3) return QStringLiteral("☁️");
    if (weatherCode >= 4 && weatherCode <= 48) return QStringLiteral("🌫️");
    if (weatherCode >= 49 && weatherCode <= 65) return QStringLiteral("🌧️");
    if (weatherCode >= 66 && weatherCode <= 75) return QStringLiteral("🌨️");
    if (weatherCode >= 76 && weatherCode <= 82) return QStringLiteral("🌦️");
    if (weatherCode == 95) return QStringLiteral("⛈️");
    // Codes that no row covers, such as 85 or a negative one, end here.
    return QStringLiteral("🌡️");
}

QString dateHeader(const QDate& date) {
    return QStringLiteral("%1年%2月%3日").arg(date.year()).arg(date.month()).arg(date.day());
}

GoalPrediction basicGoal(const UserProvider& user) {
    // A held prediction is returned as it is; the profile and the weather are not consulted then.
    if (user.goalPrediction()) return *user.goalPrediction();
    return GoalPredictor::predict(user.activityLevel(), user.weather(), user.weight());
}

QStringList factorChips(const GoalPrediction& prediction) {
    QStringList chips;
    // A fraction of 0.125 gives 12.5 and prints as 13. The last % of the pattern has no digit
    // after it, so arg() leaves it as text.
    for (const auto& factor : prediction.factors)
        chips.append(QStringLiteral("%1 +%2%").arg(factor.label).arg(std::lround(factor.fraction * 100.0)));
    return chips;
}

}  // namespace tidelo::plan
