// The weather-and-goal load of the user controller, and `tidelo weather`, against the fake
// forecast, search and reverse-geocoding services on loopback.

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "app_core.h"
#include "providers/user_provider.h"
#include "services/weather_service.h"
#include "storage/database.h"
#include "storage/preference_store.h"
#include "support/coro.h"
#include "support/fake_position_source.h"
#include "support/fake_weather_server.h"
#include "support/qt_printers.h"
#include "support/temp_core.h"
#include "tidelo_run.h"
#include "utils/log.h"

using namespace tidelo;
using tidelo::test::FakePositionSource;
using tidelo::test::FakeWeatherServer;

namespace {

const QString kThreeFactors = QStringLiteral("炎热(>30°C) +15%，干燥(<30%) +10%，中等紫外线(UV>5) +5%");

QString profileText(double weight) {
    UserProfile p;
    p.weight = weight;
    return QString::fromStdString(p.toMap().dump());
}

struct GoalFixture {
    explicit GoalFixture(bool realPosition) {
        t.weatherOnProfileLoad = true;
        if (realPosition)
            t.positionSource = [] { return new FakePositionSource(FakePositionSource::Answer::Fix); };
        t.restart();
        server.useFor(t.core->prefs());
        t.core->prefs().setString(QStringLiteral("user_profile"), profileText(60));
    }
    UserProvider& user() { return t.core->user(); }
    void loadAndSettle() {
        test::await(user().loadProfile());
        test::await(t.core->tasks().whenIdle());
    }

    test::TempCore t;
    FakeWeatherServer server;
};

}  // namespace

TEST(WeatherGoalLoad, ARealPositionIsRememberedAndItsWeatherSetsTheDynamicGoal) {
    GoalFixture f(true);
    QSignalSpy changed(&f.user(), &UserProvider::changed);
    f.loadAndSettle();
    ASSERT_TRUE(f.user().weather().has_value());
    EXPECT_EQ(f.user().weather()->temperature, 31.6);
    ASSERT_TRUE(f.user().goalPrediction().has_value());
    EXPECT_EQ(f.user().goalPrediction()->goalMl, 2789);
    EXPECT_EQ(f.user().goalPrediction()->explanation, kThreeFactors);
    EXPECT_EQ(f.user().dynamicGoal(), 2789);
    // The position went into the profile and the store, and the weather is the position's.
    EXPECT_EQ(f.user().profile().cachedLat, 31.2304);
    EXPECT_EQ(f.user().profile().cachedLon, 121.4737);
    EXPECT_TRUE(
        f.t.core->prefs().getString("user_profile")->contains(R"("cachedLat":31.2304,"cachedLon":121.4737)"));
    ASSERT_EQ(f.server.count("/v1/forecast"), 1);
    EXPECT_TRUE(f.server.requests()[0].rawQuery.startsWith("latitude=31.2304&longitude=121.4737&"));
    // The local load, the profile save and the weather each notified; the drink-log sync found
    // nothing new.
    EXPECT_EQ(changed.count(), 3);
}

TEST(WeatherGoalLoad, TheDefaultPlaceGetsWeatherButIsNeverRemembered) {
    GoalFixture f(false);
    f.loadAndSettle();
    EXPECT_EQ(f.user().dynamicGoal(), 2789);
    EXPECT_FALSE(f.user().profile().cachedLat.has_value());
    EXPECT_TRUE(
        f.t.core->prefs().getString("user_profile")->contains(R"("cachedLat":null,"cachedLon":null)"));
    ASSERT_EQ(f.server.count("/v1/forecast"), 1);
    EXPECT_TRUE(f.server.requests()[0].rawQuery.startsWith("latitude=39.9042&longitude=116.4074&"));
}

TEST(WeatherGoalLoad, AFailureFallsBackToTheDailyGoalAndKeepsTheLastWeather) {
    GoalFixture f(false);
    f.server.setRaw("/v1/forecast", FakeWeatherServer::Raw{500, "{}"});
    QSignalSpy changed(&f.user(), &UserProvider::changed);
    log::Capture logged;
    f.loadAndSettle();
    EXPECT_TRUE(logged.contains("Failed to load weather/goal: ")) << logged.lines().join("\n").toStdString();
    EXPECT_EQ(f.user().dynamicGoal(), f.user().profile().dailyGoalMl);
    EXPECT_FALSE(f.user().weather().has_value());
    EXPECT_FALSE(f.user().goalPrediction().has_value());
    // The local load and the failed weather load (the drink-log sync found nothing new).
    EXPECT_EQ(changed.count(), 2);

    // After a good load, a later failure (no stored fallback either) keeps that weather.
    f.server.setRaw("/v1/forecast", std::nullopt);
    f.loadAndSettle();
    ASSERT_EQ(f.user().dynamicGoal(), 2789);
    f.t.clock->advanceMs(2 * 3600 * 1000);
    f.t.core->prefs().remove(WeatherService::kCacheKey);
    f.server.setRaw("/v1/forecast", FakeWeatherServer::Raw{503, "{}"});
    f.loadAndSettle();
    EXPECT_EQ(f.user().dynamicGoal(), f.user().profile().dailyGoalMl);
    ASSERT_TRUE(f.user().weather().has_value());
    EXPECT_EQ(f.user().weather()->temperature, 31.6);
    EXPECT_EQ(f.user().goalPrediction()->goalMl, 2789);
}

// ---- tidelo weather ---------------------------------------------------------------------------

using tidelo::test::CliRun;
using tidelo::test::outputJson;
using tidelo::test::runTidelo;

TEST(WeatherCli, PrintsTheWeatherAndTheAdjustedGoalAndAnswersFromTheCacheAfterwards) {
    QTemporaryDir dir;
    auto server = std::make_unique<FakeWeatherServer>();
    server->addCity("上海", 31.2304, 121.4737);
    {
        Database db(QDir(dir.path()).filePath("tidelo.db"));
        PreferenceStore prefs(db);
        server->useFor(prefs);
        prefs.setString("user_profile", profileText(60));
    }

    CliRun r = runTidelo(dir.path(), {"weather", "--city", " 上海 ", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const auto j = outputJson(r);
    EXPECT_EQ(j["place"], "上海");
    EXPECT_EQ(j["isDefaultPlace"], false);
    EXPECT_EQ(j["weather"].dump(),
              R"({"temperature":31.6,"humidity":28.0,"apparentTemp":33.1,"weatherCode":1,)"
              R"("uvIndexMax":7.4,"tempMax":33.2,"tempMin":24.1,"fetchedAt":)" +
                  j["weather"]["fetchedAt"].dump() + "}");
    EXPECT_EQ(j["goal"].dump(), R"x({"goalMl":2789,"factors":{"炎热(>30°C)":0.15,"干燥(<30%)":0.1,)x"
                                R"x("中等紫外线(UV>5)":0.05},"explanation":")x" +
                                    kThreeFactors.toStdString() + "\"}");
    EXPECT_EQ(server->count("/v1/forecast"), 1);

    // A second call within 30 minutes: the city is looked up again, the weather is not fetched.
    r = runTidelo(dir.path(), {"weather", "--city", "上海"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("地点：上海\n")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("天气：少云\n"));
    EXPECT_TRUE(r.out.contains("气温：31.6°C（体感 33.1°C）\n"));
    EXPECT_TRUE(r.out.contains("湿度：28%\n"));
    EXPECT_TRUE(r.out.contains("建议饮水：2789 ml"));
    EXPECT_TRUE(r.out.contains("说明：" + kThreeFactors + "\n"));
    EXPECT_EQ(server->count("/v1/forecast"), 1);
    EXPECT_EQ(server->count("/v1/search"), 2);

    // An unknown city: exit 1 with the reason.
    r = runTidelo(dir.path(), {"weather", "--city", "火星城"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("城市\"火星城\"未找到"))) << r.err.toStdString();

    // The services gone: a city cannot be looked up, and without a stored snapshot for the
    // place there is no weather; both say why and exit 1.
    server.reset();
    r = runTidelo(dir.path(), {"weather", "--city", "上海"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("无法查找城市")) << r.err.toStdString();
    r = runTidelo(dir.path(), {"weather", "--json"});
    if (r.exitCode == 0 && !outputJson(r)["isDefaultPlace"].get<bool>())
        GTEST_SKIP() << "this machine has a position";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("无法获取天气")) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
}
