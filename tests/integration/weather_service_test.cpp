/*
 * Checks the weather service against a fake HTTP server on loopback: forecast fetching, its memory
 * and stored caches, city search and reverse geocoding. Each fixture test gets its own core and
 * server, and the service finds the server through base addresses kept in the preferences. Time
 * moves only when a test advances the core's clock, so cache ages are exact. The server's request
 * counts tell a cached answer from a fetched one, and they add up over a whole test, so an extra
 * call early on shifts the numbers expected later.
 */
#include "services/weather_service.h"

#include <gtest/gtest.h>

#include <QTcpServer>

#include "app_core.h"
#include "net/http_error.h"
#include "storage/preference_store.h"
#include "support/coro.h"
#include "support/fake_weather_server.h"
#include "support/qt_printers.h"
#include "support/temp_core.h"
#include "utils/errors.h"
#include "utils/log.h"

using namespace tidelo;
using tidelo::test::FakeWeatherServer;

namespace {

constexpr double kBeijingLat = 39.9042;
constexpr double kBeijingLon = 116.4074;
constexpr double kShanghaiLat = 31.2304;
constexpr double kShanghaiLon = 121.4737;

// Compared as one string, so the order of the parameters matters as well as their values.
const QString kForecastQuery = QStringLiteral(
    "latitude=39.9042&longitude=116.4074"
    "&current=temperature_2m,relative_humidity_2m,apparent_temperature,weather_code"
    "&daily=uv_index_max,temperature_2m_max,temperature_2m_min&timezone=auto&forecast_days=1");

// A loopback address where nothing listens: the services are gone.
QString deadBaseUrl() {
    // Port 0 lets the system pick a free port. Once the probe is closed, connections there are
    // refused at once, so tests need not wait for a timeout.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

class WeatherServiceTest : public ::testing::Test {
protected:
    WeatherServiceTest() { server.useFor(prefs()); }

    // Goes through temp.core on every call, so it follows a restart. Don't keep the returned
    // reference across temp.restart().
    PreferenceStore& prefs() { return temp.core->prefs(); }
    WeatherService& weather() { return temp.core->weather(); }
    // Takes effect on a running service, with no restart needed. Calling server.useFor(prefs())
    // points it back at the fake.
    void cutNetwork() {
        const QString dead = deadBaseUrl();
        for (const QString& key : {WeatherService::kForecastBaseUrlKey, WeatherService::kGeocodingBaseUrlKey,
                                   WeatherService::kReverseGeocodingBaseUrlKey}) {
            prefs().setString(key, dead);
        }
    }
    WeatherData beijing() { return test::await(weather().getWeather(kBeijingLat, kBeijingLon)); }

    test::TempCore temp;
    FakeWeatherServer server;
};

}  // namespace

TEST_F(WeatherServiceTest, FetchesTheForecastWithItsExactQueryAndStoresTheSnapshot) {
    const WeatherData w = beijing();
    EXPECT_EQ(w.temperature, 31.6);
    EXPECT_EQ(w.humidity, 28.0);
    EXPECT_EQ(w.apparentTemp, 33.1);
    EXPECT_EQ(w.weatherCode, 1);
    EXPECT_EQ(w.uvIndexMax, 7.4);
    EXPECT_EQ(w.fetchedAt, temp.clock->now());

    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, "/v1/forecast");
    EXPECT_EQ(server.requests()[0].rawQuery, kForecastQuery);
    EXPECT_TRUE(server.requests()[0].header("User-Agent") != "TideloApp/1.0");  // no headers of ours here
    // Pins the stored text itself: key order, "28.0" keeping its decimal, and a time in
    // milliseconds without a zone. Snapshots already on disk depend on this form.
    EXPECT_EQ(prefs().getString(WeatherService::kCacheKey),
              QStringLiteral(R"({"temperature":31.6,"humidity":28.0,"apparentTemp":33.1,"weatherCode":1,)"
                             R"("uvIndexMax":7.4,"tempMax":33.2,"tempMin":24.1,)"
                             R"("fetchedAt":"2026-03-05T09:00:00.000"})"));
}

TEST(WeatherServiceCoordinates, WritesTheShortestTextThatReadsBackTheSameNumber) {
    // Whole numbers keep ".0", 0.1 + 0.2 needs all 17 digits, and 1e-7 is written out because an
    // exponent is not wanted.
    const std::vector<std::pair<double, QString>> table = {
        {39.9042, "39.9042"}, {116.4074, "116.4074"},
        {40.0, "40.0"},       {-33.0, "-33.0"},
        {0.0, "0.0"},         {0.1 + 0.2, "0.30000000000000004"},
        {1e-7, "0.0000001"},  {-122.41941550000001, "-122.41941550000001"},
    };
    for (const auto& [value, text] : table) {
        EXPECT_EQ(WeatherService::coordinateText(value), text);
        EXPECT_EQ(text.toDouble(), value);
    }
}

TEST_F(WeatherServiceTest, AnswersFromMemoryUntilTheThirtyFirstMinute) {
    beijing();
    // 30:59 after the fetch still counts as 30 minutes and is served from the cache. One more
    // second makes 31:00 and forces a new fetch.
    temp.clock->advanceMs((30 * 60 + 59) * 1000);
    beijing();
    EXPECT_EQ(server.count("/v1/forecast"), 1);
    temp.clock->advanceMs(1000);  // 31:00 after the fetch
    // A different temperature shows that the answer itself is new, not just that a request went
    // out.
    server.setForecast({.temperature = 20.5});
    EXPECT_EQ(beijing().temperature, 20.5);
    EXPECT_EQ(server.count("/v1/forecast"), 2);
}

TEST_F(WeatherServiceTest, AFreshStoredSnapshotSurvivesARestart) {
    const WeatherData first = beijing();
    temp.clock->advanceMs(20 * 60 * 1000);
    // The restart discards what was held in memory, so an unchanged request count means the answer
    // came from the store.
    temp.restart();
    EXPECT_EQ(beijing(), first);
    EXPECT_EQ(server.count("/v1/forecast"), 1);
}

TEST_F(WeatherServiceTest, OverlappingCallsShareOneRequestAndItsOutcome) {
    // Holds the first request open long enough for the second call to find it in flight.
    server.setForecastDelayMs(150);
    auto both = [](WeatherService& service) -> QCoro::Task<std::pair<WeatherData, WeatherData>> {
        // QCoro tasks start running when called, not when awaited, so both requests are under way
        // before the first co_await.
        auto a = service.getWeather(kBeijingLat, kBeijingLon);
        auto b = service.getWeather(kBeijingLat, kBeijingLon);
        WeatherData first = co_await std::move(a);
        WeatherData second = co_await std::move(b);
        co_return std::pair{first, second};
    };
    const auto [a, b] = test::await(both(weather()));
    EXPECT_EQ(a, b);
    EXPECT_EQ(server.count("/v1/forecast"), 1);

    // A failing fetch fails every caller that shared it, and the next call tries again.
    temp.clock->advanceMs(60 * 60 * 1000);
    // With the snapshot an hour old and the stored copy gone there is nothing to fall back on, so
    // the 503 must reach the callers.
    prefs().remove(WeatherService::kCacheKey);
    server.setRaw("/v1/forecast", FakeWeatherServer::Raw{503, R"({"error":true,"reason":"busy"})"});
    auto failures = [](WeatherService& service) -> QCoro::Task<QStringList> {
        auto a = service.getWeather(kBeijingLat, kBeijingLon);
        auto b = service.getWeather(kBeijingLat, kBeijingLon);
        QStringList errors;
        // Each task has its own try block, so the second is still awaited after the first has
        // thrown.
        for (auto* task : {&a, &b}) {
            try {
                co_await std::move(*task);
            } catch (const HttpError& e) {
                errors << e.message() + " " + e.request().url;
            }
        }
        co_return errors;
    };
    const QStringList errors = test::await(failures(weather()));
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0], errors[1]);
    EXPECT_TRUE((errors[0] == "Status 503 " + server.baseUrl() + "/v1/forecast")) << errors[0].toStdString();
    // One good fetch plus one shared failure. The third request below shows that a failure is not
    // remembered.
    EXPECT_EQ(server.count("/v1/forecast"), 2);
    server.setRaw("/v1/forecast", std::nullopt);
    beijing();
    EXPECT_EQ(server.count("/v1/forecast"), 3);
}

TEST_F(WeatherServiceTest, WithoutNetworkAnOutOfDateSnapshotIsBetterThanNone) {
    const WeatherData old = beijing();
    temp.clock->advanceMs(3 * 3600 * 1000);
    temp.restart();  // nothing held in memory: only the stored value is left
    cutNetwork();
    // The three-hour-old snapshot comes back unchanged, including its original fetch time.
    EXPECT_EQ(beijing(), old);
    // Without a stored value the failure reaches the caller, and each call tries again.
    prefs().remove(WeatherService::kCacheKey);
    temp.restart();
    server.useFor(prefs());
    server.setRaw("/v1/forecast", FakeWeatherServer::Raw{500, "oops", "text/plain"});
    EXPECT_THROW(beijing(), HttpError);
    EXPECT_THROW(beijing(), HttpError);
    // The first fetch and the two failures; the call made while the network was cut never reached
    // this server.
    EXPECT_EQ(server.count("/v1/forecast"), 3);
}

TEST_F(WeatherServiceTest, ADamagedStoredValueIsLoggedAndReplaced) {
    // Planted after the core was built and still noticed, so the stored value is not read at
    // start-up.
    prefs().setString(WeatherService::kCacheKey, "{not json");
    log::Capture logged;
    beijing();
    EXPECT_TRUE(logged.contains("WeatherService: failed to load cache: "))
        << logged.lines().join("\n").toStdString();
    EXPECT_EQ(server.count("/v1/forecast"), 1);
    EXPECT_TRUE(prefs().getString(WeatherService::kCacheKey)->startsWith(R"({"temperature":31.6,)"));
}

TEST_F(WeatherServiceTest, UnusableForecastAnswersFail) {
    struct Case {
        const char* name;
        FakeWeatherServer::Raw answer;
    };
    // Produces well-formed JSON whose daily lists have no first entry to read.
    FakeWeatherServer::Forecast empty;
    empty.uvIndexMax.clear();
    empty.tempMax.clear();
    empty.tempMin.clear();
    const std::vector<Case> cases = {
        {"empty daily lists", {200, FakeWeatherServer::forecastBody(empty, kBeijingLat, kBeijingLon)}},
        {"malformed UTF-8", {200, "{\"current\":{\"note\":\"\xE6\x99\"}}"}},
        {"not JSON", {200, "<html>maintenance</html>", "text/html"}},
        {"a list", {200, "[]"}},
        {"2xx but not 200", {203, FakeWeatherServer::forecastBody({}, kBeijingLat, kBeijingLon)}},
    };
    for (const auto& c : cases) {
        server.setRaw("/v1/forecast", c.answer);
        // Accepts any exception, because the cases fail at different stages, from the status check
        // to reading the values.
        EXPECT_ANY_THROW(beijing()) << c.name;
        // A rejected answer must leave nothing in the store, or it would be served later as a
        // valid snapshot.
        EXPECT_FALSE(prefs().contains(WeatherService::kCacheKey)) << c.name;
    }
    // The body "{}" would also fail to parse as a forecast. Expecting the status message shows
    // that the status is checked first.
    server.setRaw("/v1/forecast", FakeWeatherServer::Raw{203, "{}"});
    try {
        beijing();
        ADD_FAILURE() << "a 203 answer was accepted";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.message(), "Status 203");
    }
}

TEST_F(WeatherServiceTest, WeatherIsOnlyEverAnsweredForThePlaceItWasFetchedFor) {
    beijing();
    // A few hundred metres away is the same place.
    test::await(weather().getWeather(kBeijingLat + 0.003, kBeijingLon - 0.003));
    EXPECT_EQ(server.count("/v1/forecast"), 1);
    // Another city is not, though the snapshot is fresh.
    test::await(weather().getWeather(kShanghaiLat, kShanghaiLon));
    ASSERT_EQ(server.count("/v1/forecast"), 2);
    EXPECT_TRUE(server.requests().last().rawQuery.startsWith("latitude=31.2304&longitude=121.4737&"));
    // The stored form stays the snapshot alone; its place is kept beside it.
    EXPECT_TRUE(prefs().getString(WeatherService::kCacheKey)->startsWith(R"({"temperature":)"));
    EXPECT_EQ(prefs().getString(WeatherService::kCachePlaceKey), R"({"lat":31.2304,"lon":121.4737})");

    // Overlapping calls for two places do not share a fetch.
    server.setForecastDelayMs(100);
    // Makes any held snapshot too old, so both places must be fetched: 2 + 2 = 4 requests. Sharing
    // one between them would give 3.
    temp.clock->advanceMs(3600 * 1000);
    auto two = [](WeatherService& service) -> QCoro::Task<void> {
        auto a = service.getWeather(kBeijingLat, kBeijingLon);
        auto b = service.getWeather(kShanghaiLat, kShanghaiLon);
        co_await std::move(a);
        co_await std::move(b);
    };
    test::await(two(weather()));
    EXPECT_EQ(server.count("/v1/forecast"), 4);

    // An out-of-date snapshot of another place is no fallback either.
    temp.clock->advanceMs(3600 * 1000);
    cutNetwork();
    // Either of the overlapping fetches may have finished last and left its place in the store.
    // The test looks which one did and asks for the other, so it doesn't depend on timing.
    const bool shanghaiWasStoredLast = prefs().getString(WeatherService::kCachePlaceKey)->contains("31.2304");
    const double otherLat = shanghaiWasStoredLast ? kBeijingLat : kShanghaiLat;
    const double otherLon = shanghaiWasStoredLast ? kBeijingLon : kShanghaiLon;
    EXPECT_THROW(test::await(weather().getWeather(otherLat, otherLon)), HttpError);
}

TEST_F(WeatherServiceTest, FindsACityOrSaysItIsNotFound) {
    server.addCity("北京", 39.9075, 116.39723);
    const GeoPoint found = test::await(weather().geocodeCity("北京"));
    EXPECT_EQ(found, (GeoPoint{39.9075, 116.39723}));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].path, "/v1/search");
    // The name goes out as percent-encoded UTF-8, three bytes for each of the two characters.
    EXPECT_EQ(server.requests()[0].rawQuery, "name=%E5%8C%97%E4%BA%AC&count=1&language=zh&format=json");

    // No "results" member (the service's real answer), then an empty list.
    try {
        test::await(weather().geocodeCity("火星城"));
        ADD_FAILURE() << "火星城 was found";
    } catch (const UserFacingError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("城市\"火星城\"未找到"));
    }
    server.setRaw("/v1/search", FakeWeatherServer::Raw{200, R"({"results":[],"generationtime_ms":0.3})"});
    // The raw answer overrides the city added above, so even a known name comes back as not found.
    EXPECT_THROW(test::await(weather().geocodeCity(" 北京 ")), UserFacingError);
    EXPECT_EQ(server.requests().last().value("name"),
              " 北京 ");  // as passed

    server.setRaw("/v1/search", FakeWeatherServer::Raw{500, "{}"});
    // A failing server is not reported as an unknown city; callers can tell the two apart by
    // exception type.
    EXPECT_THROW(test::await(weather().geocodeCity("北京")), HttpError);
}

TEST_F(WeatherServiceTest, ASearchKeepsReservedCharactersOfTheName) {
    server.addCity("A+B&C=D", 1.0, 2.0);
    // An unescaped "&" would end the name early and leave the server searching for "A B". Finding
    // the city shows that the name survives the round trip.
    EXPECT_EQ(test::await(weather().geocodeCity("A+B&C=D")), (GeoPoint{1.0, 2.0}));
    // A server reads a raw "+" in a query as a space, so it must go out escaped.
    EXPECT_EQ(server.requests().last().rawQuery, "name=A%2BB%26C%3DD&count=1&language=zh&format=json");
}

TEST_F(WeatherServiceTest, NamesAPlaceByCityTownCountyOrState) {
    using OJson = nlohmann::ordered_json;
    // The first of city, town, county and state that is present wins: the second row gives 周庄镇
    // although a county and a state are there too. A country alone is too coarse and gives no
    // name.
    const std::vector<std::pair<OJson, std::optional<QString>>> table = {
        {{{"city", "北京市"}, {"county", "东城区"}, {"state", "北京市"}}, "北京市"},
        {{{"town", "周庄镇"}, {"county", "昆山市"}, {"state", "江苏省"}}, "周庄镇"},
        {{{"county", "东城区"}, {"country", "中国"}}, "东城区"},
        {{{"state", "西藏自治区"}}, "西藏自治区"},
        {{{"country", "中国"}}, std::nullopt},
    };
    for (const auto& [address, name] : table) {
        server.setAddress(address);
        // The coordinates stay the same while the expected name changes from row to row, so
        // answers must not be cached by place.
        EXPECT_EQ(test::await(weather().reverseGeocode(kBeijingLat, kBeijingLon)), name) << address.dump();
    }
    const auto& request = server.requests().last();
    EXPECT_EQ(request.path, "/reverse");
    EXPECT_EQ(request.rawQuery, "lat=39.9042&lon=116.4074&format=json&zoom=10&accept-language=zh");
    // Reverse geocoding identifies the app in this header, unlike the forecast request.
    EXPECT_EQ(request.header("User-Agent"), "TideloApp/1.0");
}

TEST_F(WeatherServiceTest, APlaceNameThatCannotBeHadIsNone) {
    // The 404 case carries a usable city on purpose: the status alone must rule it out. No raw
    // answer means the fake replies by itself, with no address set.
    const std::vector<std::pair<const char*, std::optional<FakeWeatherServer::Raw>>> cases = {
        {"no address (the service's own answer)", std::nullopt},
        {"status 404", FakeWeatherServer::Raw{404, R"({"address":{"city":"北京市"}})"}},
        {"malformed UTF-8", FakeWeatherServer::Raw{200, "{\"address\":{\"city\":\"\xE5\x8C\"}}"}},
        {"address not an object", FakeWeatherServer::Raw{200, R"({"address":"北京市"})"}},
        {"not JSON", FakeWeatherServer::Raw{200, "Bad Gateway"}},
    };
    for (const auto& [name, raw] : cases) {
        server.setAddress(std::nullopt);
        server.setRaw("/reverse", raw);
        // Failures here become an empty result instead of an exception, unlike in getWeather and
        // geocodeCity, so a missing name never stops the caller.
        EXPECT_EQ(test::await(weather().reverseGeocode(kBeijingLat, kBeijingLon)), std::nullopt) << name;
    }
    cutNetwork();
    // A refused connection is treated the same way as a bad answer.
    EXPECT_EQ(test::await(weather().reverseGeocode(kBeijingLat, kBeijingLon)), std::nullopt);
}
