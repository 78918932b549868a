/*
 * Pure functions that turn an hour, a date, a progress fraction or a weather code into what the
 * home screen shows. The bands in greetingForHour and weatherIcon are chains of upper bounds, so
 * the order of their tests matters.
 */
#include "features/home/home_texts.h"

#include <cmath>

namespace tidelo::home {

QString greetingForHour(int hour) {
    if (hour < 12) return QStringLiteral("早上好");
    if (hour < 18) return QStringLiteral("下午好");
    return QStringLiteral("晚上好");
}

QString greetingLine(int hour, const QString& nickname) {
    const QString name = nickname.isEmpty() ? QStringLiteral("用户") : nickname;
    // The two-argument arg() fills both places in one pass, so a nickname containing "%1" stays as
    // typed.
    return QStringLiteral("👋 %1，%2").arg(greetingForHour(hour), name);
}

QString dateText(const QDate& date) {
    return QStringLiteral("%1年%2月%3日").arg(date.year()).arg(date.month()).arg(date.day());
}

long roundHalfAway(double value) {
    return std::lround(value);
}

int percentOf(double progress) {
    // Rounding can reach 100 just before the goal: 0.996 gives 99.6, then 100.
    return static_cast<int>(roundHalfAway(progress * 100.0));
}

QString weatherIcon(int weatherCode) {
    // First matching row wins; codes below 0 do not occur and fall in the first band above.
    if (weatherCode == 0) return QStringLiteral("☀️");
    if (weatherCode <= 3) return QStringLiteral("⛅");
    if (weatherCode <= 48) return QStringLiteral("🌫️");
    if (weatherCode <= 57) return QStringLiteral("🌦️");
    if (weatherCode <= 67) return QStringLiteral("🌧️");
    if (weatherCode <= 77) return QStringLiteral("🌨️");
    if (weatherCode <= 82) return QStringLiteral("⛈️");
    return QStringLiteral("🌩️");
}

}  // namespace tidelo::home
