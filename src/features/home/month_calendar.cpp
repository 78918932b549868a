/*
 * Builds the month grid around `today` and derives the texts and sizes for its cells. `build` lays
 * out blanks and days in one pass, then counts hit days in a second pass over the map;
 * `spokenName` later reads a cell's look against the same `today`.
 */
#include "features/home/month_calendar.h"

#include <algorithm>

namespace tidelo::home {

MonthCalendar MonthCalendar::build(const QDate& today, const QMap<int, int>& hits, int goal) {
    MonthCalendar calendar;
    const QDate first(today.year(), today.month(), 1);
    // The modulo turns Sunday's 7 into 0, so a month starting on Sunday gets no blanks.
    calendar.leadingEmpty = first.dayOfWeek() % 7;  // Qt: Monday 1 … Sunday 7
    calendar.daysInMonth = first.daysInMonth();
    // Rounds up to whole weeks: 6 blanks and 31 days give 43 / 7 = 6 rows.
    calendar.rows = (calendar.leadingEmpty + calendar.daysInMonth + 6) / 7;

    calendar.cells.reserve(calendar.leadingEmpty + calendar.daysInMonth);
    for (int i = 0; i < calendar.leadingEmpty; ++i) calendar.cells.append(Cell{});
    for (int day = 1; day <= calendar.daysInMonth; ++day) {
        const int ml = hits.value(day, 0);
        Look look = Look::Other;
        if (day == today.day())
            look = Look::Today;  // filled whatever was drunk
        else if (day < today.day() && ml >= goal)
            look = Look::Hit;
        calendar.cells.append(Cell{day, look, ml});
    }

    // Counted from the map, since today's cell is `Look::Today` even when the goal is reached.
    for (auto it = hits.cbegin(); it != hits.cend(); ++it)
        if (it.key() <= today.day() && it.value() >= goal) ++calendar.hitDays;
    return calendar;
}

double MonthCalendar::cellSide(double availableWidth) {
    // Widths up to 206 give 26, and 276 or more give 36.
    return std::clamp((availableWidth - 24.0) / 7.0, 26.0, 36.0);
}

QString MonthCalendar::lookName(Look look) {
    switch (look) {
    case Look::Today: return QStringLiteral("today");
    case Look::Hit: return QStringLiteral("hit");
    case Look::Other: return QStringLiteral("other");
    case Look::Empty: break;
    }
    return QStringLiteral("empty");
}

QString MonthCalendar::spokenName(const QDate& today, const Cell& cell) {
    if (cell.day <= 0) return {};
    const QString date = QStringLiteral("%1月%2日").arg(today.month()).arg(cell.day);
    const QString ml = QStringLiteral("%1ml").arg(cell.ml);
    switch (cell.look) {
    case Look::Today: return date + QStringLiteral("，今天，已喝 ") + ml;
    case Look::Hit: return date + QStringLiteral("，达标，") + ml;
    case Look::Other:
        if (cell.day > today.day()) return date;
        return cell.ml > 0 ? date + QStringLiteral("，未达标，") + ml : date + QStringLiteral("，未达标");
    case Look::Empty: break;
    }
    return {};
}

}  // namespace tidelo::home
