#pragma once

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>

namespace tidelo::home {

// The home screen's month of hit days: Sunday-first rows of seven, the 1st preceded by empty
// cells, each day drawn as today, a hit (a past day that reached the goal) or other.
struct MonthCalendar {
    enum class Look { Empty, Today, Hit, Other };
    struct Cell {
        int day = 0;  // 0 for a leading empty cell
        Look look = Look::Empty;
        int ml = 0;  // what was drunk that day
    };

    int leadingEmpty = 0;  // the 1st's weekday, Sunday 0 … Saturday 6
    int daysInMonth = 0;
    int rows = 0;
    QList<Cell> cells;  // leading empty cells, then one per day
    // Days up to today (today included) whose amount reached the goal.
    int hitDays = 0;

    // `hits`: day of month → ml for today's month; `goal`: the daily goal in ml.
    static MonthCalendar build(const QDate& today, const QMap<int, int>& hits, int goal);
    // Side of a day cell for the card's inner width: (width − 24) / 7 within 26–36.
    static double cellSide(double availableWidth);
    static QString lookName(Look look);
    // What a screen reader says for a day cell of today's month, since the cell shows only its
    // number and a colour: "1月3日，达标，2100ml", "1月5日，今天，已喝 800ml", "1月4日，未达标，300ml",
    // "1月4日，未达标" with nothing drunk, just "1月20日" for a day still to come; empty for a
    // leading empty cell.
    static QString spokenName(const QDate& today, const Cell& cell);
};

}  // namespace tidelo::home
