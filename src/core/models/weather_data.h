#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include "utils/json.h"

namespace tidelo {

// One weather snapshot, shared by the intake state, the plan screen, the prompts and the goal
// predictor. Temperatures in °C, humidity in percent, as the forecast service reports them.
struct WeatherData {
    double temperature = 0.0;   // current air temperature at 2 m
    double humidity = 0.0;      // current relative humidity at 2 m
    double apparentTemp = 0.0;  // current felt temperature
    int weatherCode = 0;        // current WMO weather code
    double uvIndexMax = 0.0;    // today's maximum UV index
    double tempMax = 0.0;       // today's maximum temperature
    double tempMin = 0.0;       // today's minimum temperature
    QDateTime fetchedAt;        // when this device parsed the forecast (local time)

    // A snapshot is fresh for 30 whole minutes (so up to 30 min 59 s). One stamped in the future
    // (the clock was set back) never expires.
    bool isExpired(const QDateTime& now) const;
    // Short Chinese text for weatherCode ("晴", "多云", ... "未知").
    QString weatherDescription() const;

    // The "weather_cache" form: members in a fixed order, reals always written as reals, and
    // fetchedAt as local ISO-8601 without a zone (2025-07-01T14:03:27.512).
    nlohmann::ordered_json toJson() const;
    // Reads toJson's form. A zone-less fetchedAt is read as wall time in `zone`. Throws
    // std::runtime_error naming the member when one is missing or has the wrong type.
    static WeatherData fromJson(const nlohmann::json& json, const QTimeZone& zone);
    // Parses a forecast answer ("current" values and the first element of each "daily" list);
    // fetchedAt is `now`. Throws std::runtime_error on a missing member, a wrong type or an
    // empty daily list.
    static WeatherData fromOpenMeteo(const nlohmann::json& json, const QDateTime& now);

    bool operator==(const WeatherData&) const = default;
};

}  // namespace tidelo
