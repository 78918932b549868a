#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "ai/ai_config.h"
#include "app_core.h"
#include "integration/tidelo_run.h"
#include "services/debug_service.h"
#include "storage/boxes.h"
#include "support/coro.h"
#include "support/fake_backend.h"
#include "support/temp_core.h"
#include "utils/json.h"
#include "utils/log.h"

using namespace tidelo;
using namespace std::chrono_literals;
using test::FakeBackend;

namespace {

// Used both to fill the boxes and to check them, so a box added here is covered at both ends.
const QStringList kBoxes = {BoxNames::MemoryFacts, BoxNames::SessionSummaries, BoxNames::CustomReminders,
                            BoxNames::TodayPlans};
const QStringList kCredentials = {QStringLiteral("backend_access_token"),
                                  QStringLiteral("backend_refresh_token"),
                                  QStringLiteral("deepseek_api_key")};

// Leaves *out empty until the upload ends, which lets a test ask whether it is still running
// without awaiting it. Both pointers must outlive the returned task.
QCoro::Task<void> syncInto(DrinkSyncService* sync, std::optional<SyncResult>* out) {
    *out = co_await sync->syncPendingQueue();
}

// The whole core started as the app starts it, signed in to a fake backend, with something in
// every place the full reset empties.
class DebugResetTest : public ::testing::Test {
protected:
    // The address has to be stored before startUp, which signs in. All members exist once this
    // body runs, so the backend can already give its address.
    DebugResetTest() { prefs().setString(QStringLiteral("backend_base_url"), backend.baseUrl()); }

    AppCore& app() { return *core.core; }
    PreferenceStore& prefs() { return core.core->prefs(); }

    void startUpWithData() {
        test::await(app().startUp());
        test::await(app().tasks().whenIdle());
        ASSERT_TRUE(app().backendApi().isSignedIn());
        UserProvider& user = app().user();
        user.profile().onboardingCompleted = true;
        user.profile().nickname = QStringLiteral("小林");
        test::await(user.saveProfile());
        test::await(user.addDrink(300, QStringLiteral("白水"), QStringLiteral("💧")));
        test::await(
            app().secureStore().write(QStringLiteral("deepseek_api_key"), QStringLiteral("sk-secret")));
        prefs().setString(QStringLiteral("chat_messages"), QStringLiteral("[]"));
        prefs().setStringList(QStringLiteral("failed_drink_logs"), {QStringLiteral("{}")});
        int typeId = 0;
        for (const QString& box : kBoxes)
            app().objects().put(box, typeId++, QStringLiteral("k"), QByteArray("record"));
        test::await(app().debug().scheduleTestReminders(user.profile()));
        test::await(app().tasks().whenIdle());
        // Without this check the later test for an empty schedule could pass although nothing had
        // ever been scheduled.
        ASSERT_FALSE(core.notifications->scheduled().empty());
    }

    // Declared first, so it is constructed before the backend and the core and destroyed after
    // them.
    log::Capture logs;
    FakeBackend backend;
    test::TempCore core;
};

}  // namespace

TEST_F(DebugResetTest, FullResetEmptiesEverythingThenSignsInAfreshWithTheResetProfile) {
    startUpWithData();
    const int signInsBefore = backend.count("POST", QStringLiteral("/auth/device"));
    // What the store held when the work still running was told to stop.
    int keysWhenWarned = -1;
    QObject::connect(&app().debug(), &DebugService::aboutToClearAllData,
                     [&] { keysWhenWarned = int(prefs().keys().size()); });

    // The assistant's key kept in a file (a machine without a keychain) goes with the rest.
    const QString keyFile = AiConfig::keyFilePath(prefs());
    {
        QFile file(keyFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("sk-test");
    }

    const TestResult r = test::await(app().debug().clearAllData(app().user()));
    test::await(app().tasks().whenIdle());

    EXPECT_EQ(r.status, TestStatus::success);
    EXPECT_EQ(r.message, QStringLiteral("所有数据已完全清除，即将返回引导页"));
    EXPECT_FALSE(QFileInfo::exists(keyFile));
    EXPECT_TRUE(r.detail->startsWith(DebugService::kClearAllDetail));
    EXPECT_GT(keysWhenWarned, 5) << "warned before anything was cleared";

    // The backend address went with the rest, so the fresh sign-in goes to the built-in one
    // (a dead port in tests) and only its failure is logged.
    EXPECT_TRUE(logs.contains(QStringLiteral("Debug clearAllData: ensureAuthenticated failed: ")))
        << logs.lines().join(u'\n').toStdString();
    EXPECT_TRUE(r.detail->contains(QStringLiteral("重新登录未成功")));
    // In order: the store emptied, the session forgotten, then the fresh sign-in tried.
    const auto at = [&](const QString& start) {
        const QStringList& lines = logs.lines();
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(start)) return i;
        return qsizetype(-1);
    };
    const qsizetype cleared = at(QStringLiteral("Debug clearAllData: store cleared"));
    const qsizetype forgotten = at(QStringLiteral("BackendApiService: resetLocalAuthState, baseUrl="));
    const qsizetype signIn = at(QStringLiteral("Debug clearAllData: ensureAuthenticated failed: "));
    EXPECT_GE(cleared, 0);
    EXPECT_GT(forgotten, cleared);
    EXPECT_GT(signIn, forgotten);
    EXPECT_EQ(backend.count("POST", QStringLiteral("/auth/device")), signInsBefore);
    EXPECT_FALSE(app().backendApi().isSignedIn());
    EXPECT_FALSE(app().backendApi().deviceId().has_value());

    // What is left: only what the profile update writes (the profile and today's fresh keys).
    EXPECT_EQ(prefs().keys(), (QStringList{QStringLiteral("today_date"), QStringLiteral("today_logs"),
                                           QStringLiteral("today_ml"), QStringLiteral("user_profile")}));
    EXPECT_EQ(*prefs().getString(QStringLiteral("user_profile")),
              QString::fromStdString(UserProfile{}.toMap().dump()));
    EXPECT_EQ(prefs().getInt(QStringLiteral("today_ml")), 0);
    for (const QString& box : kBoxes) EXPECT_EQ(app().objects().count(box), 0) << box.toStdString();
    for (const QString& key : kCredentials)
        EXPECT_FALSE(test::await(app().secureStore().read(key)).has_value()) << key.toStdString();
    EXPECT_TRUE(core.notifications->scheduled().empty());
    EXPECT_FALSE(app().drinkSync().lastSyncAt().has_value());

    const UserProvider& user = app().user();
    EXPECT_FALSE(user.onboardingCompleted());
    EXPECT_EQ(user.nickname(), QString());
    EXPECT_EQ(user.todayMl(), 0);
    EXPECT_TRUE(user.logs().isEmpty());
    EXPECT_TRUE(user.monthlyHits().isEmpty());
}

// A queue upload still waiting for the backend when everything is reset writes nothing back.
TEST_F(DebugResetTest, AnUploadInFlightDuringTheResetBringsNothingBack) {
    test::await(app().startUp());
    test::await(app().tasks().whenIdle());
    ASSERT_TRUE(app().backendApi().isSignedIn());
    backend.stop();
    test::await(app().user().addDrink(250, QStringLiteral("白水"), QStringLiteral("💧")));
    test::await(app().tasks().whenIdle());
    ASSERT_EQ(app().drinkSync().pendingCount(), 1);
    backend.restart();
    // The answer waits long enough for the reset below to come first even on a busy machine.
    backend.setLatency(1000ms);

    std::optional<SyncResult> synced;
    auto uploading = syncInto(&app().drinkSync(), &synced);
    ASSERT_TRUE(test::spinUntil(
        [&] { return backend.count("POST", QStringLiteral("/api/drink-logs/bulk-sync")) > 0; }));
    ASSERT_FALSE(synced.has_value()) << "still on the wire";
    const TestResult r = test::await(app().debug().clearAllData(app().user()));
    EXPECT_EQ(r.status, TestStatus::success);
    test::await(std::move(uploading));
    EXPECT_EQ(synced, SyncResult::skipped);
    EXPECT_FALSE(prefs().contains(QStringLiteral("pending_drink_logs_v2")));
    EXPECT_TRUE(
        logs.contains(QStringLiteral("[DrinkSync] Queue reset during upload; result not written back")));
}

// "清空今日" and the test drink go through the store as any drink does: another process sees them.
TEST(DebugServiceStore, TodaysChangesAreSeenByTheCommandLine) {
    test::TempCore core;
    AppCore& app = *core.core;
    test::await(app.user().loadProfile());
    test::await(app.user().addDrink(300, QStringLiteral("白水"), QStringLiteral("💧")));
    test::CliRunOptions at;
    // The separate process gets its time explicitly. The state it prints is about today, so its
    // day has to be the one the drinks were logged on.
    at.fakeNow = QStringLiteral("2026-03-05 09:30:00");

    EXPECT_EQ(test::await(app.debug().addTestDrink(app.user())).status, TestStatus::success);
    nlohmann::ordered_json state =
        test::outputJson(test::runTideloOk(core.dir.path(), {QStringLiteral("state")}, at));
    // 300 from the drink above plus 250 from the test drink.
    EXPECT_EQ(state["todayMl"], 550);
    EXPECT_EQ(state["logs"].back()["icon"], "🧪");

    EXPECT_EQ(test::await(app.debug().resetTodayIntake(app.user())).status, TestStatus::success);
    state = test::outputJson(test::runTideloOk(core.dir.path(), {QStringLiteral("state")}, at));
    EXPECT_EQ(state["todayMl"], 0);
    EXPECT_EQ(state["logsCount"], 0);
    // The reset also takes today out of the month's map, which is then written as an empty object,
    // not as null.
    EXPECT_EQ(state["monthlyHits"].dump(), "{}");
}
