#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "models/weather_data.h"

namespace tidelo {

class UserProvider;

// The two messages that ask the model for the day's plan.
class PlanPromptBuilder {
public:
    // The fixed system message: demands a bare JSON object of the plan's shape. Its ASCII and
    // full-width punctuation are part of the text and must stay as they are.
    static const QString& systemText();

    // The user message: the profile, the day's inputs, the weather, the current local time `now`
    // (hour without a leading zero) and today's total so far.
    static QString build(const QString& activityType, const std::optional<QString>& cityName, const QString& note,
                         const UserProvider& user, const QString& wakeTime, const std::optional<WeatherData>& weather,
                         const QDateTime& now);

    // "{place}  气温 32℃（体感 35℃），湿度 70%，UV指数 7，天气 多云", or "天气数据不可用".
    static QString weatherLine(const std::optional<QString>& cityName, const std::optional<WeatherData>& weather);
};

}  // namespace tidelo
