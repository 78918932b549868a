#pragma once

#include <QDate>
#include <QString>

namespace tidelo::home {

// The home screen's small texts and figures, kept out of QML so they can be checked directly.

// "早上好" for hours 0–11, "下午好" for 12–17, "晚上好" for 18–23.
QString greetingForHour(int hour);
// "👋 {greeting}，{name}", with "用户" for an empty nickname.
QString greetingLine(int hour, const QString& nickname);
// "2026年3月5日": numbers without padding.
QString dateText(const QDate& date);
// progress × 100 rounded to the nearest whole number (halves away from zero).
int percentOf(double progress);
// Rounded to a whole number, halves away from zero (31.5 → 32, −0.5 → −1).
long roundHalfAway(double value);
// The weather card's own icon for a WMO weather code (the plan screen uses another table).
QString weatherIcon(int weatherCode);

}  // namespace tidelo::home
