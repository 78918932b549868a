/*
 * Runs the complete AppCore against a fake backend and checks how its parts act together: sign-in
 * at start, upload and queueing of drinks, mirroring of the profile and the pull of the month.
 * Changes are applied locally first and the network work follows in app().tasks(), so the helpers
 * wait for those tasks to go idle before a test looks at the backend or the queue. The preferences
 * and stored tokens carry over core.restart(), which is how a later start of the app is played.
 */
#include <gtest/gtest.h>

#include "providers/user_provider.h"
#include "services/backend_api_service.h"
#include "services/drink_sync_service.h"
#include "storage/preference_store.h"
#include "features/plan/providers/plan_provider.h"
#include "support/coro.h"
#include "support/fake_backend.h"
#include "support/fake_weather_server.h"
#include "support/temp_core.h"
#include "utils/log.h"

using tidelo::test::FakeBackend;
using Json = nlohmann::ordered_json;

namespace {

// The whole core started as the app starts it, against a fake backend.
class BackendWiringTest : public ::testing::Test {
protected:
    BackendWiringTest() {
        core.core->prefs().setString(QStringLiteral("backend_base_url"), backend.baseUrl());
    }
    tidelo::AppCore& app() { return *core.core; }
    // startUp() leaves background work behind. Without the second wait, the checks would race with
    // the sign-in and the first sync.
    void startUp() {
        tidelo::test::await(app().startUp());
        tidelo::test::await(app().tasks().whenIdle());
    }
    void drink(int ml) {
        tidelo::test::await(app().user().addDrink(ml, QStringLiteral("白水"), QStringLiteral("💧")));
        tidelo::test::await(app().tasks().whenIdle());
    }
    // What waits for the backend.
    QList<tidelo::PendingLogItem> pending() {
        // A fresh outbox over the same preferences, so it reports what is persisted and not what a
        // running service remembers.
        return tidelo::DrinkOutbox(app().prefs()).oldest(1000, core.clock->timeZone());
    }

    tidelo::log::Capture logs;
    FakeBackend backend;
    // Last on purpose: it is destroyed first, while the backend and the log capture are still
    // there for its final work.
    tidelo::test::TempCore core;
};

}  // namespace

TEST_F(BackendWiringTest, SignedInDrinksAreUploadedAtOnceAndQueuedWhileTheBackendIsAway) {
    startUp();
    ASSERT_TRUE(app().backendApi().isSignedIn());
    EXPECT_EQ(app().initError(), QString());

    drink(250);
    // The pointer is used again after the backend has been stopped and restarted, which relies on
    // the fake keeping its users across that.
    auto* user = backend.soleDeviceUser();
    ASSERT_EQ(user->drinkLogs.size(), 1);
    EXPECT_EQ(user->drinkLogs[0].ml, 250);
    EXPECT_EQ(user->drinkLogs[0].loggedAt, QStringLiteral("2026-03-05T01:00:00.000Z"));  // 09:00 in Shanghai
    EXPECT_TRUE(pending().isEmpty());

    backend.stop();
    // One minute later, so the second drink falls at 09:01 and can be told from the first by its
    // time.
    core.clock->advanceMs(60'000);
    drink(300);
    EXPECT_TRUE(logs.contains(QStringLiteral("DrinkLog sync failed: ")));
    ASSERT_EQ(pending().size(), 1);
    EXPECT_EQ(app().user().todayMl(), 550) << "local first: the drink counts while it waits";

    // The next start with the backend back: signed in again, the queue goes up and empties.
    backend.restart();
    core.restart();
    startUp();
    EXPECT_TRUE(pending().isEmpty());
    ASSERT_EQ(user->drinkLogs.size(), 2);
    EXPECT_EQ(user->drinkLogs[1].ml, 300);
    // The time of the drink, 09:01 in Shanghai, and not the time at which the queue was finally
    // sent.
    EXPECT_EQ(user->drinkLogs[1].loggedAt, QStringLiteral("2026-03-05T01:01:00.000Z"));
    EXPECT_FALSE(user->drinkLogs[1].localId.isEmpty());
}

TEST_F(BackendWiringTest, OfflineStartLogsAndGoesOnWithoutASession) {
    // Stopped before the first start, so no session has ever existed, unlike the previous test
    // where the connection is lost later.
    backend.stop();
    startUp();
    EXPECT_TRUE(logs.contains(QStringLiteral("Backend auth failed (offline mode): ")));
    EXPECT_EQ(app().initError(), QString()) << "the profile still loads";
    EXPECT_FALSE(app().backendApi().isSignedIn());

    drink(250);
    EXPECT_EQ(pending().size(), 1) << "recorded without a session, it waits to be sent once there is one";
    EXPECT_EQ(app().user().todayMl(), 250);
    EXPECT_TRUE(logs.contains(QStringLiteral("[DrinkSync] Skip queue sync: not authenticated")));
}

TEST_F(BackendWiringTest, ProfileChangesAreMirroredAndTheMonthIsPulledAfterEachLoad) {
    startUp();
    auto* user = backend.soleDeviceUser();
    // Known to the backend only. 04:00 UTC is noon in Shanghai, so it belongs to 4 March, the day
    // before the test's today.
    user->drinkLogs.append(
        {QStringLiteral("x"), {}, 2500, QStringLiteral("💧"), {}, QStringLiteral("2026-03-04T04:00:00.000Z")});

    app().user().profile().nickname = QStringLiteral("小汀");
    tidelo::test::await(app().user().saveProfile());
    tidelo::test::await(app().tasks().whenIdle());
    const auto puts = backend.requestsTo("PUT", QStringLiteral("/api/profile"));
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts[0].json(), app().user().profile().toMap());
    EXPECT_EQ(user->profile["nickname"], "小汀");

    // Connected after the start, so the notifications of the first load are not counted.
    int notifications = 0;
    QObject::connect(&app().user(), &tidelo::UserProvider::changed, [&] { ++notifications; });
    tidelo::test::await(app().user().loadProfile());
    tidelo::test::await(app().tasks().whenIdle());
    // The map is keyed by the day of the month: 4 stands for 4 March.
    EXPECT_EQ(app().user().monthlyHits().value(4), 2500)
        << "the pull raised yesterday and the month was reloaded";
    EXPECT_EQ(app().prefs().getInt(QStringLiteral("history_2026-03-04")), 2500);
    EXPECT_EQ(notifications, 2) << "once after the local load, once after the sync";

    // A failed mirror must not reach the caller: saveProfile() completes normally and the failure
    // shows in the log.
    backend.fail("PUT", QStringLiteral("/api/profile"), {.status = 500});
    tidelo::test::await(app().user().saveProfile());
    tidelo::test::await(app().tasks().whenIdle());
    EXPECT_TRUE(logs.contains(QStringLiteral("Profile sync failed: ")));
}

TEST_F(BackendWiringTest, NoLogLineOfAWholeSessionHoldsAToken) {
    startUp();
    QStringList issued{backend.lastAccessToken(), backend.lastRefreshToken()};
    drink(250);
    backend.expireAccessTokens();
    drink(100);  // renewal inside the upload
    // Only the access token is new; a renewal keeps the refresh token already collected above.
    issued << backend.lastAccessToken();
    backend.stop();
    drink(50);
    backend.restart();
    core.restart();
    startUp();
    // The drinks of 250 and 100 went up at once, and the 50 recorded while the backend was away
    // came from the queue after the restart. This proves that the session really passed through
    // each stage whose log is searched.
    ASSERT_EQ(backend.soleDeviceUser()->drinkLogs.size(), 3);
    ASSERT_FALSE(logs.lines().isEmpty());
    for (const QString& line : logs.lines())
        for (const QString& token : issued) EXPECT_FALSE(line.contains(token)) << line.toStdString();
}

TEST_F(BackendWiringTest, TheAppsNetworkWorkWaitsUntilItIsLetGoThenSignsInBeforeTheSync) {
    tidelo::test::FakeWeatherServer weather;
    weather.useFor(app().prefs());
    // Set before the restart because they are meant for the core it creates; the one from the
    // fixture is already built.
    core.holdNetwork = true;
    core.weatherOnProfileLoad = true;
    core.restart();
    // This returns although the gate is closed, so work held back at the gate does not keep the
    // start or the wait for idle tasks from finishing.
    startUp();
    tidelo::PlanProvider plans(tidelo::PlanProvider::servicesOf(app()));
    tidelo::test::await(plans.loadTodayPlan());
    tidelo::test::await(app().tasks().whenIdle());

    EXPECT_EQ(app().initError(), QString());
    EXPECT_EQ(app().user().date(), QStringLiteral("2026-03-05")) << "the local state is loaded";
    EXPECT_TRUE(backend.requests().isEmpty());
    EXPECT_TRUE(weather.requests().isEmpty());
    EXPECT_EQ(plans.status(), tidelo::PlanProvider::PlanStatus::loadingWeather);

    app().networkGate().open();
    // The waiting work runs now: the sign-in has to come first, since the pull of the month needs
    // its token.
    tidelo::test::await(app().tasks().whenIdle());
    ASSERT_FALSE(backend.requests().isEmpty());
    EXPECT_EQ(backend.requests().first().path, QStringLiteral("/auth/device")) << "signed in before the sync";
    EXPECT_TRUE(app().backendApi().isSignedIn());
    // At least one, since the exact number of pulls is not what this test fixes.
    EXPECT_GE(backend.count("GET", QStringLiteral("/api/drink-logs")), 1) << "the month was pulled";
    EXPECT_GE(weather.count(QStringLiteral("/v1/forecast")), 1);
    EXPECT_EQ(plans.status(), tidelo::PlanProvider::PlanStatus::inputReady);
}
