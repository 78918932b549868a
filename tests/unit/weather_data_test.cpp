/*
 * Pins down how a weather snapshot is written to and read from its JSON cache form, when it counts
 * as stale, how its code turns into text, and how it is built from a forecast reply. The tests
 * share one time zone and two builders, one for a filled snapshot and one for a reply. Each
 * builder returns a fresh value, so a test can damage its copy without affecting the others.
 * Failure tests start from valid input and spoil one aspect per case, so a throw can be traced to
 * that change.
 */
#include "models/weather_data.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include "support/qt_printers.h"

using namespace tidelo;
using Json = nlohmann::json;

namespace {

const QTimeZone kWeatherZone("Asia/Shanghai");

// The cache test compares these values as exact text. Whole-valued reals such as 25.0 show that
// the ".0" survives, and the 512 ms show that the time is not cut to seconds.
WeatherData sample() {
    WeatherData w;
    w.temperature = 25.0;
    w.humidity = 60.0;
    w.apparentTemp = 26.5;
    w.weatherCode = 3;
    w.uvIndexMax = 5.0;
    w.tempMax = 28.0;
    w.tempMin = 18.0;
    w.fetchedAt = QDateTime(QDate(2025, 7, 1), QTime(14, 3, 27, 512), kWeatherZone);
    return w;
}

Json forecastAnswer() {
    return Json::parse(R"({
      "latitude": 39.875, "longitude": 116.375, "timezone": "Asia/Shanghai",
      "current": {"time": "2026-03-05T09:00", "interval": 900, "temperature_2m": 31.6,
                  "relative_humidity_2m": 28, "apparent_temperature": 33.1, "weather_code": 1},
      "daily": {"time": ["2026-03-05", "2026-03-06"], "uv_index_max": [7.4, 9.9],
                "temperature_2m_max": [33.2, 40.0], "temperature_2m_min": [24.1, 0.0]}
    })");
}

}  // namespace

// The expected text is not in alphabetical order, while a plain nlohmann::json object sorts its
// keys, so toJson must return a type that keeps insertion order. Parsing into Json sorts them
// again, so fromJson cannot depend on order.
TEST(WeatherData, CacheFormKeepsMemberOrderRealsAndZonelessTime) {
    EXPECT_EQ(sample().toJson().dump(),
              R"({"temperature":25.0,"humidity":60.0,"apparentTemp":26.5,"weatherCode":3,"uvIndexMax":5.0,)"
              R"("tempMax":28.0,"tempMin":18.0,"fetchedAt":"2025-07-01T14:03:27.512"})");
    // And reads back to the same snapshot, at the same moment.
    const WeatherData back = WeatherData::fromJson(Json::parse(sample().toJson().dump()), kWeatherZone);
    EXPECT_EQ(back, sample());
    EXPECT_EQ(back.fetchedAt.toMSecsSinceEpoch(), sample().fetchedAt.toMSecsSinceEpoch());
}

TEST(WeatherData, FromJsonAcceptsAnyNumberForRealsAndHonoursAZoneDesignator) {
    Json json = Json::parse(sample().toJson().dump());
    json["temperature"] = 25;  // whole number
    // Shanghai is eight hours ahead of UTC, so 06:03:27.512Z is 14:03:27.512 there. The moment
    // alone would match in any zone; the wall-clock check also requires conversion to the zone
    // passed in.
    json["fetchedAt"] = "2025-07-01T06:03:27.512Z";
    const WeatherData w = WeatherData::fromJson(json, kWeatherZone);
    EXPECT_EQ(w.temperature, 25.0);
    EXPECT_EQ(w.fetchedAt.toMSecsSinceEpoch(), sample().fetchedAt.toMSecsSinceEpoch());
    EXPECT_EQ(w.fetchedAt.time(), QTime(14, 3, 27, 512));
}

TEST(WeatherData, FromJsonRejectsMissingOrWrongTypedMembers) {
    const Json good = Json::parse(sample().toJson().dump());
    // The library stores 3.0 as a floating-point number, so it is refused as a weather code
    // despite being whole.
    const std::vector<std::pair<std::string, Json>> cases = {
        {"weatherCode", 3.0}, {"weatherCode", "3"}, {"humidity", "60"},
        {"tempMin", nullptr}, {"fetchedAt", 12345}, {"fetchedAt", "yesterday"},
    };
    for (const auto& [member, value] : cases) {
        Json bad = good;
        bad[member] = value;
        // The library's own exceptions derive from std::exception, not std::runtime_error, so
        // letting one escape from fromJson fails here.
        EXPECT_THROW(WeatherData::fromJson(bad, kWeatherZone), std::runtime_error) << member << " = " << value;
        Json missing = good;
        missing.erase(member);
        EXPECT_THROW(WeatherData::fromJson(missing, kWeatherZone), std::runtime_error) << "no " << member;
    }
    EXPECT_THROW(WeatherData::fromJson(Json::array(), kWeatherZone), std::runtime_error);
}

TEST(WeatherData, ExpiresFromTheThirtyFirstWholeMinute) {
    const WeatherData w = sample();
    const QDateTime t = w.fetchedAt;
    EXPECT_FALSE(w.isExpired(t));
    EXPECT_FALSE(w.isExpired(t.addSecs(30 * 60)));
    // Age counts in whole minutes: 30 min 59.999 s truncates to 30 and is still fresh, while 31
    // min is expired.
    EXPECT_FALSE(w.isExpired(t.addMSecs(30 * 60 * 1000 + 59 * 1000 + 999)));
    EXPECT_TRUE(w.isExpired(t.addSecs(31 * 60)));
    EXPECT_TRUE(w.isExpired(t.addDays(1)));
    // The clock set back: a snapshot stamped in the future is never expired.
    EXPECT_FALSE(w.isExpired(t.addSecs(-2 * 3600)));
}

TEST(WeatherData, DescribesEveryWeatherCode) {
    const std::vector<std::pair<std::vector<int>, QString>> table = {
        {{0}, "晴"},
        {{1}, "少云"},
        {{2}, "多云"},
        {{3}, "阴"},
        {{45, 48}, "雾"},
        {{51, 53, 55}, "毛毛雨"},
        {{61, 63, 65}, "雨"},
        {{71, 73, 75}, "雪"},
        {{80, 81, 82}, "阵雨"},
        {{95}, "雷暴"},
        {{56, 57, 66, 67, 77, 85, 86, 96, 99, 4, -1}, "未知"},
    };
    for (const auto& [codes, text] : table) {
        for (int code : codes) {
            WeatherData w;
            w.weatherCode = code;
            EXPECT_EQ(w.weatherDescription(), text) << code;
        }
    }
}

TEST(WeatherData, ParsesAForecastAnswerFromTheFirstDayOnly) {
    // The extra 1.25 seconds set this apart from the reply's 09:00, so copying the service's time
    // would be noticed.
    const QDateTime now(QDate(2026, 3, 5), QTime(9, 0, 1, 250), kWeatherZone);
    const WeatherData w = WeatherData::fromOpenMeteo(forecastAnswer(), now);
    EXPECT_EQ(w.temperature, 31.6);
    EXPECT_EQ(w.humidity, 28.0);
    EXPECT_EQ(w.apparentTemp, 33.1);
    EXPECT_EQ(w.weatherCode, 1);
    EXPECT_EQ(w.uvIndexMax, 7.4);
    EXPECT_EQ(w.tempMax, 33.2);
    EXPECT_EQ(w.tempMin, 24.1);
    EXPECT_EQ(w.fetchedAt, now);  // this device's time, not the service's "time"
}

TEST(WeatherData, RejectsIncompleteForecastAnswers) {
    const QDateTime now(QDate(2026, 3, 5), QTime(9, 0), kWeatherZone);
    const std::vector<std::pair<std::string, std::function<void(Json&)>>> cases = {
        {"empty daily list", [](Json& j) { j["daily"]["uv_index_max"] = Json::array(); }},
        {"all daily lists empty",
         [](Json& j) {
             // With all three lists emptied their lengths agree, so a check for equal lengths
             // alone would not catch this case.
             for (const char* k : {"uv_index_max", "temperature_2m_max", "temperature_2m_min"})
                 j["daily"][k] = Json::array();
         }},
        {"no current", [](Json& j) { j.erase("current"); }},
        {"daily not an object", [](Json& j) { j["daily"] = Json::array(); }},
        {"fractional weather code", [](Json& j) { j["current"]["weather_code"] = 1.5; }},
        {"text temperature", [](Json& j) { j["current"]["temperature_2m"] = "31.6"; }},
        {"missing humidity", [](Json& j) { j["current"].erase("relative_humidity_2m"); }},
        {"daily value not a number",
         [](Json& j) { j["daily"]["temperature_2m_min"] = Json::array({nullptr}); }},
    };
    for (const auto& [name, spoil] : cases) {
        Json answer = forecastAnswer();
        spoil(answer);
        EXPECT_THROW(WeatherData::fromOpenMeteo(answer, now), std::runtime_error) << name;
    }
}
