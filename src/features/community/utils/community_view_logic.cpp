/*
 * Holds the display rules of the community views as pure functions: each result depends on the
 * arguments alone, and no clock or store is read. Progress is a fraction, where 1.0 is the full
 * goal.
 */
#include "features/community/utils/community_view_logic.h"

#include <QSet>

namespace tidelo::community {

QString ringColor(double progress) {
    // Tested from the highest limit down, each limit included: 0.8 is green, 0.79 orange, 0.4
    // orange and 0.39 red.
    if (progress >= 0.8) return QStringLiteral("#66BB6A");
    if (progress >= 0.4) return QStringLiteral("#FFA726");
    return QStringLiteral("#EF5350");
}

QString remindButtonText(bool reminded, double progress) {
    if (reminded) return QStringLiteral("✓ 已提醒");
    return progress >= 0.8 ? QStringLiteral("发送爱心") : QStringLiteral("提醒喝水");
}

// The limit is excluded: 0.49 pulses, exactly 0.5 does not.
bool shouldPulse(bool reminded, double progress) { return !reminded && progress < 0.5; }

QString badgeEmoji(const QString& rewardBadgeId) {
    if (rewardBadgeId == QLatin1String("buddy_plan")) return QStringLiteral("🤝");
    if (rewardBadgeId == QLatin1String("iron_man")) return QStringLiteral("🏆");
    if (rewardBadgeId == QLatin1String("early_bird")) return QStringLiteral("🌅");
    return QStringLiteral("🎖️");
}

QList<CareContact> selectedRecipients(const QList<CareContact>& contacts, const QStringList& selectedIds) {
    // A set makes each lookup cheap and lets an id that was selected twice count once.
    const QSet<QString> selected(selectedIds.begin(), selectedIds.end());
    QList<CareContact> recipients;
    for (const CareContact& contact : contacts)
        if (selected.contains(contact.id)) recipients.append(contact);
    return recipients;
}

QList<WeekDayCell> weekCalendar(const QDateTime& now, const QMap<int, int>& monthlyHits, int todayMl,
                                int dailyGoalMl) {
    static const char* const kLabels[] = {"一", "二", "三", "四", "五", "六", "日"};
    const QDate today = now.date();
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday, so a Wednesday (3) goes back 2 days and
    // a Monday 0.
    const QDate weekStart = today.addDays(-(today.dayOfWeek() - 1));
    QList<WeekDayCell> cells;
    for (int i = 0; i < 7; ++i) {
        const QDate day = weekStart.addDays(i);
        WeekDayCell cell;
        cell.label = QString::fromUtf8(kLabels[i]);
        cell.dayOfMonth = day.day();
        cell.today = day == today;
        // Stays 0 for a day outside this month. If today is Wednesday the 1st, Monday belongs to
        // the previous month, and its day number must not be looked up in this month's map.
        int amount = 0;
        if (cell.today)
            amount = todayMl;
        else if (day.year() == today.year() && day.month() == today.month())
            amount = monthlyHits.value(day.day(), 0);
        // Reaching the goal exactly counts: 2000 of 2000 ml is a hit.
        cell.hit = amount >= dailyGoalMl;
        // Same time of day on a later date: only the days after today are in the future.
        cell.future = day > today;
        cells.append(cell);
    }
    return cells;
}

}  // namespace tidelo::community
