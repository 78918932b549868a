/*
 * Builds weather snapshots from a forecast answer or from the cached JSON, and writes them back to
 * the cache. Both readers go through the same helpers, which check presence, type and range and
 * throw an error naming the member, so a caller gets a complete snapshot or an exception. toJson
 * and fromJson must agree on member names and on the time format. Age and description are worked
 * out from the stored values on request.
 */
#include "models/weather_data.h"

#include <climits>
#include <stdexcept>
#include <string>

namespace tidelo {

namespace {

using Json = nlohmann::json;

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

// The result refers into `object`, which must outlive it. A member that is present but null passes
// here and is refused by the type check of the value helpers. `where` only serves the error text.
const Json& member(const Json& object, const char* name, const char* where) {
    if (!object.is_object()) fail(std::string(where) + " is not an object");
    const auto it = object.find(name);
    if (it == object.end()) fail(std::string("missing member \"") + name + "\" in " + where);
    return *it;
}

double realValue(const Json& value, const char* name) {
    // Any JSON number will do: a whole 25 is as good as 25.0.
    if (!value.is_number()) fail(std::string("\"") + name + "\" is not a number");
    return value.get<double>();
}

int integerValue(const Json& value, const char* name) {
    // A real such as 61.0 is refused, although realValue accepts whole numbers for reals.
    if (!value.is_number_integer()) fail(std::string("\"") + name + "\" is not an integer");
    const auto wide = value.get<long long>();
    // Checked while still wide, because the cast to int would otherwise change a value that does
    // not fit.
    if (wide < INT_MIN || wide > INT_MAX) fail(std::string("\"") + name + "\" is out of range");
    return static_cast<int>(wide);
}

// Takes the first entry of a daily list. The empty check must come before front(), which is
// undefined on an empty array.
double firstDaily(const Json& daily, const char* name) {
    const Json& list = member(daily, name, "\"daily\"");
    if (!list.is_array()) fail(std::string("\"daily\".\"") + name + "\" is not a list");
    if (list.empty()) fail(std::string("\"daily\".\"") + name + "\" is empty");
    return realValue(list.front(), name);
}

}  // namespace

bool WeatherData::isExpired(const QDateTime& now) const {
    // Whole minutes, fraction dropped (towards zero, so a future stamp gives 0 or less).
    const qint64 minutes = fetchedAt.msecsTo(now) / 60000;
    // At 30 min 59.999 s the division gives 30 and the snapshot is still fresh; at 31 min it gives
    // 31 and it is expired. msecsTo returns 0 when either time is invalid, so a snapshot without a
    // valid stamp does not expire either.
    return minutes > 30;
}

QString WeatherData::weatherDescription() const {
    // Related codes share one text, so 61, 63 and 65 lose their difference here. A code without a
    // case, such as 96, reads as "未知".
    switch (weatherCode) {
        case 0:
            return QStringLiteral("晴");
        case 1:
            return QStringLiteral("少云");
        case 2:
            return QStringLiteral("多云");
        case 3:
            return QStringLiteral("阴");
        case 45:
        case 48:
            return QStringLiteral("雾");
        case 51:
        case 53:
        case 55:
            return QStringLiteral("毛毛雨");
        case 61:
        case 63:
        case 65:
            return QStringLiteral("雨");
        case 71:
        case 73:
        case 75:
            return QStringLiteral("雪");
        case 80:
        case 81:
        case 82:
            return QStringLiteral("阵雨");
        case 95:
            return QStringLiteral("雷暴");
        default:
            return QStringLiteral("未知");
    }
}

nlohmann::ordered_json WeatherData::toJson() const {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    // Doubles stay doubles in the JSON, so 25 is written as 25.0.
    json["temperature"] = temperature;
    json["humidity"] = humidity;
    json["apparentTemp"] = apparentTemp;
    json["weatherCode"] = weatherCode;
    json["uvIndexMax"] = uvIndexMax;
    json["tempMax"] = tempMax;
    json["tempMin"] = tempMin;
    // Wall time of the snapshot's own zone, without a zone designator.
    json["fetchedAt"] = fetchedAt.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")).toStdString();
    return json;
}

// Values are collected in a local snapshot, so a throw part way leaves nothing half-filled with
// the caller.
WeatherData WeatherData::fromJson(const Json& json, const QTimeZone& zone) {
    const char* where = "weather cache";
    WeatherData w;
    w.temperature = realValue(member(json, "temperature", where), "temperature");
    w.humidity = realValue(member(json, "humidity", where), "humidity");
    w.apparentTemp = realValue(member(json, "apparentTemp", where), "apparentTemp");
    w.weatherCode = integerValue(member(json, "weatherCode", where), "weatherCode");
    w.uvIndexMax = realValue(member(json, "uvIndexMax", where), "uvIndexMax");
    w.tempMax = realValue(member(json, "tempMax", where), "tempMax");
    w.tempMin = realValue(member(json, "tempMin", where), "tempMin");
    const Json& stamp = member(json, "fetchedAt", where);
    if (!stamp.is_string()) fail("\"fetchedAt\" is not a text");
    const QString text = QString::fromStdString(stamp.get<std::string>());
    // Accepts the time with or without milliseconds. The time spec of the result tells whether the
    // text named a zone: 14:03 without one stays 14:03 in `zone`, while 14:03Z becomes 22:03 when
    // `zone` is eight hours ahead of UTC.
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) fail("\"fetchedAt\" is not an ISO-8601 date-time: " + text.toStdString());
    // No designator means local wall time; an explicit one is honoured and converted.
    w.fetchedAt = parsed.timeSpec() == Qt::LocalTime ? QDateTime(parsed.date(), parsed.time(), zone)
                                                     : parsed.toTimeZone(zone);
    return w;
}

WeatherData WeatherData::fromOpenMeteo(const Json& json, const QDateTime& now) {
    // The outer shapes are checked before any value is read, so a malformed answer is reported by
    // the part that is wrong.
    if (!json.is_object()) fail("forecast answer is not an object");
    const Json& current = member(json, "current", "forecast answer");
    const Json& daily = member(json, "daily", "forecast answer");
    if (!current.is_object()) fail("\"current\" is not an object");
    if (!daily.is_object()) fail("\"daily\" is not an object");
    WeatherData w;
    w.temperature = realValue(member(current, "temperature_2m", "\"current\""), "temperature_2m");
    w.humidity = realValue(member(current, "relative_humidity_2m", "\"current\""), "relative_humidity_2m");
    w.apparentTemp =
        realValue(member(current, "apparent_temperature", "\"current\""), "apparent_temperature");
    w.weatherCode = integerValue(member(current, "weather_code", "\"current\""), "weather_code");
    w.uvIndexMax = firstDaily(daily, "uv_index_max");
    w.tempMax = firstDaily(daily, "temperature_2m_max");
    w.tempMin = firstDaily(daily, "temperature_2m_min");
    // The stamp is the caller's clock, not a time from the answer, so isExpired measures age on
    // the same clock when given that clock again.
    w.fetchedAt = now;
    return w;
}

}  // namespace tidelo
