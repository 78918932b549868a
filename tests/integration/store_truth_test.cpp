// Several processes on one data folder: the app, the command line, a second copy. Each works on
// what is stored, so none writes back an older copy over another's change.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include "app/tidelo_app.h"
#include "app_core.h"
#include "features/community/models/care_contact.h"
#include "features/community/providers/heart_provider.h"
#include "services/backend_api_service.h"
#include "state/intake_store.h"
#include "state/store_watcher.h"
#include "support/coro.h"
#include "support/temp_core.h"
#include "support/text.h"
#include "tidelo_run.h"
#include "tidelo_test_paths.h"
#include "utils/errors.h"

using namespace tidelo;

namespace {


// A second process on the same folder and clock as `first`.
std::unique_ptr<AppCore> secondCore(test::TempCore& first) {
    return std::make_unique<AppCore>(AppCoreOptions{.dataDir = first.dir.path(),
                                                    .clock = first.clock,
                                                    .secureStore = std::make_shared<MemorySecureStore>(),
                                                    .logToFile = false,
                                                    .notificationBackend = first.notifications,
                                                    .positionSource = [] { return nullptr; },
                                                    .weatherOrigins = WeatherService::Origins{},
                                                    .weatherOnProfileLoad = false});
}

void drink(AppCore& core, int ml) { test::await(core.user().addDrink(ml, s("喝水"), s("💧"))); }

}  // namespace

TEST(StoreTruth, InterleavedProcessesKeepEveryDrinkProfileChangeAndCup) {
    test::TempCore a;
    auto b = secondCore(a);
    test::await(a.core->user().loadProfile());
    test::await(b->user().loadProfile());

    // Each drinks on top of a day it read before the other's drink.
    drink(*a.core, 200);
    drink(*b, 300);
    drink(*a.core, 100);
    EXPECT_EQ(a.core->user().todayMl(), 600);
    EXPECT_EQ(a.core->user().logs().size(), 3);
    IntakeStore stored(a.core->prefs(), *a.clock);
    const IntakeSnapshot day = stored.load(2300);
    EXPECT_EQ(day.todayMl, 600);
    EXPECT_EQ(day.monthlyHits.value(5), 600);

    // Each changes a different member of the profile it read earlier.
    UserProfile goal = a.core->user().profile();
    goal.dailyGoalMl = 2600;
    UserProfile name = b->user().profile();
    name.nickname = s("小林");
    a.core->user().profile() = goal;
    test::await(a.core->user().saveProfile());
    b->user().profile() = name;
    test::await(b->user().saveProfile());
    EXPECT_EQ(b->user().dailyGoalMl(), 2600);
    EXPECT_EQ(b->user().nickname(), s("小林"));

    // Each adds a cup to the list it read earlier.
    test::await(a.core->user().addDrinkPreset(DrinkPreset{s("🍵"), s("茶"), 200}));
    test::await(b->user().addDrinkPreset(DrinkPreset{s("🥛"), s("牛奶"), 250}));
    EXPECT_EQ(b->user().drinkPresets().size(), DrinkPreset::defaults().size() + 2);
}

TEST(StoreTruth, TheAppNoticesAnotherProcesssChangeAndOnlyThen) {
    test::TempCore app;
    test::await(app.core->user().loadProfile());
    StoreWatcher watcher(app.core->database());
    QSignalSpy elsewhere(&watcher, &StoreWatcher::changedElsewhere);

    // The app's own writes are not news to it.
    drink(*app.core, 100);
    watcher.check();
    EXPECT_EQ(elsewhere.count(), 0);
    EXPECT_FALSE(app.core->user().reloadFromStore());

    auto terminal = secondCore(app);
    test::await(terminal->user().loadProfile());
    drink(*terminal, 200);
    // The file watch brings the check on its own; a direct check makes the test independent of it.
    // (Opening the second process may itself commit, so this can come more than once.)
    if (!elsewhere.wait(3000)) watcher.check();
    EXPECT_GE(elsewhere.count(), 1);
    QSignalSpy changed(&app.core->user(), &UserProvider::changed);
    EXPECT_TRUE(app.core->user().reloadFromStore());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(app.core->user().todayMl(), 300);

    // The app's next drink keeps the terminal's.
    drink(*app.core, 50);
    EXPECT_EQ(terminal->user().reloadFromStore(), true);
    EXPECT_EQ(terminal->user().todayMl(), 350);
}

// The window's care circle is built once, by the app object, and follows another process: a
// contact the command line stored shows once the app has read the store again, and a reading
// that finds nothing new announces the change but leaves the list as it was.
TEST(StoreTruth, TheAppsCareCircleTakesOverAnotherProcesssContact) {
    test::TempCore app;
    TideloApp tidelo(*app.core);
    QSignalSpy loaded(&tidelo, &TideloApp::loadingChanged);
    tidelo.start();
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait(10000));
    ASSERT_TRUE(tidelo.startUpError().isEmpty()) << tidelo.startUpError().toStdString();
    HeartProvider& heart = *tidelo.heartProvider();
    ASSERT_TRUE(heart.contacts().isEmpty());

    auto terminal = secondCore(app);
    const CareContact mother{s("u7"), s("妈妈"), s("family"), s("👩")};
    terminal->prefs().setString(
        s("care_contacts"), QString::fromStdString(nlohmann::ordered_json::array({mother.toMap()}).dump()));
    QSignalSpy elsewhere(&tidelo, &TideloApp::changedElsewhere);
    QSignalSpy changed(&heart, &HeartProvider::changed);
    tidelo.reloadFromStore();
    EXPECT_EQ(elsewhere.count(), 1);
    ASSERT_EQ(heart.contacts().size(), 1);
    EXPECT_EQ(heart.contacts().front().name, s("妈妈"));
    EXPECT_EQ(changed.count(), 1);

    tidelo.reloadFromStore();
    EXPECT_EQ(elsewhere.count(), 2);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(tidelo.heartProvider(), &heart);
}

TEST(StoreTruth, AStateThatCannotBeReadIsExplainedAndLeftAsItIs) {
    test::TempCore t;
    PreferenceStore& prefs = t.core->prefs();
    prefs.setString(s("today_date"), s("2026-03-05"));
    prefs.setInt(s("today_ml"), 300);
    prefs.setString(s("today_logs"), s(R"([{"time":"08:00","icon":"💧","description":"喝水","ml":"300"}])"));
    // Everything but the backend's session mark, which the first start of a folder from before
    // it records beside the user's state (whether tokens are stored; see BackendApiService).
    auto everything = [&] {
        QVariantMap all;
        for (const QString& key : prefs.keys()) all.insert(key, prefs.value(key));
        all.remove(QString::fromLatin1(BackendApiService::kSessionKey));
        return all;
    };
    const QVariantMap before = everything();

    TideloApp app(*t.core);
    QSignalSpy loaded(&app, &TideloApp::loadingChanged);
    app.start();
    ASSERT_TRUE(loaded.count() > 0 || loaded.wait(10000));
    EXPECT_TRUE(app.startUpError().contains(s("无法读取已保存的数据")));
    // Names the value and its kinds in the user's words, not the parser's.
    EXPECT_TRUE(app.startUpError().contains(s("“ml”应为整数，实际是文本"))) << app.startUpError().toStdString();

    // A drink from anywhere is refused rather than written over the unreadable day.
    EXPECT_THROW(drink(*t.core, 100), FormatError);
    EXPECT_EQ(everything(), before);
}

TEST(StoreTruth, DrinkAmountsOutsideWhatADrinkCanBeAreRefused) {
    test::TempCore t;
    test::await(t.core->user().loadProfile());
    for (int ml : {-250, 10000, 2147483647}) EXPECT_THROW(drink(*t.core, ml), UserFacingError) << ml;
    drink(*t.core, 0);  // the assistant's tool records a missing amount as 0 ml
    EXPECT_EQ(t.core->user().todayMl(), 0);

    QTemporaryDir dir;
    for (const char* ml : {"-250", "0", "10000", "2147483647"}) {
        const test::CliRun r = test::runTidelo(dir.path(), {s("drink"), s(ml)});
        EXPECT_EQ(r.exitCode, 2) << ml;
        EXPECT_TRUE(r.err.contains(s("饮水量须在 1 到 9999 毫升之间"))) << r.err.toStdString();
    }
}

// Four command lines at once on a new folder: every first open succeeds, and every drink each of
// them reported is stored exactly once.
TEST(StoreTruth, ParallelCommandLinesOnANewFolderLoseNoDrink) {
    QTemporaryDir dir;
    constexpr int kProcesses = 4;
    constexpr int kDrinks = 8;
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < kProcesses; ++i) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(s("TZ"), s("Asia/Shanghai"));
        env.remove(s("TIDELO_DATA_DIR"));
        env.insert(s("DBUS_SESSION_BUS_ADDRESS"), s("unix:path=/nonexistent/bus"));
        p->setProcessEnvironment(env);
        p->start(s("sh"), {s("-c"),
                           s("for i in $(seq %1); do \"$0\" --data-dir \"$1\" drink %2 || exit 1; done")
                               .arg(kDrinks)
                               .arg(10 + i),
                           s(TIDELO_BINARY), dir.path()});
        runs.push_back(std::move(p));
    }
    int expected = 0;
    for (int i = 0; i < kProcesses; ++i) {
        ASSERT_TRUE(runs[i]->waitForFinished(240'000));
        EXPECT_EQ(runs[i]->exitCode(), 0) << runs[i]->readAllStandardError().toStdString();
        expected += kDrinks * (10 + i);
    }

    Database db(QDir(dir.path()).filePath(s("tidelo.db")));
    PreferenceStore prefs(db);
    const QDate today = QDateTime::currentDateTimeUtc().toTimeZone(QTimeZone("Asia/Shanghai")).date();
    // A run across midnight would split the day; the totals still add up across the two days.
    if (prefs.getString(s("today_date")) != IntakeStore::formatDate(today)) GTEST_SKIP() << "ran across midnight";
    EXPECT_EQ(prefs.getInt(s("today_ml")), expected);
    const auto logs = nlohmann::ordered_json::parse(prefs.getString(s("today_logs"))->toStdString());
    EXPECT_EQ(int(logs.size()), kProcesses * kDrinks);
    int sum = 0;
    for (const auto& log : logs) sum += log["ml"].get<int>();
    EXPECT_EQ(sum, expected);
    const auto month =
        nlohmann::ordered_json::parse(prefs.getString(IntakeStore::monthKey(today))->toStdString());
    EXPECT_EQ(month[std::to_string(today.day())].get<int>(), expected);
}

// The desktop app itself: one per folder, a later start shows it; commands work beside it and it
// picks up their drinks; a lock left by a killed app does not block the next start.
TEST(StoreTruth, OneDesktopAppPerFolder) {
    QTemporaryDir dir;
    {
        // Keep every weather look-up on a dead loopback port.
        AppCore setUp(AppCoreOptions{.dataDir = dir.path(), .logToFile = false});
        for (const QString& key : {WeatherService::kForecastBaseUrlKey, WeatherService::kGeocodingBaseUrlKey,
                                   WeatherService::kReverseGeocodingBaseUrlKey})
            setUp.prefs().setString(key, s("http://127.0.0.1:1"));
    }
    const QString log = QDir(dir.path()).filePath(s("tidelo.log"));
    auto startApp = [&] {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(s("QT_QPA_PLATFORM"), s("offscreen"));
        env.insert(s("TZ"), s("Asia/Shanghai"));
        env.remove(s("TIDELO_DATA_DIR"));
        env.insert(s("DBUS_SESSION_BUS_ADDRESS"), s("unix:path=/nonexistent/bus"));
        p->setProcessEnvironment(env);
        p->start(s(TIDELO_BINARY), {s("--data-dir"), dir.path()});
        return p;
    };
    auto within = [](int timeoutMs, const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            if (done()) return true;
            QThread::msleep(100);
        }
        return false;
    };
    auto logContains = [&](const char* line, int timeoutMs) {
        return within(timeoutMs, [&] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(s(line));
        });
    };

    auto first = startApp();
    ASSERT_TRUE(first->waitForStarted());
    // Up once its start-up has read the store (the first lines of its log).
    ASSERT_TRUE(logContains("[DrinkSync] Skip sync: not authenticated", 60000));

    const test::CliRun second = test::runTidelo(dir.path(), {});
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_TRUE(logContains("App: a second start asked for the window", 10'000));

    EXPECT_EQ(test::runTidelo(dir.path(), {s("drink"), s("200")}).exitCode, 0);
    EXPECT_TRUE(logContains("App: reloaded the state changed by another process", 10'000));

    first->kill();  // no chance to clean up, as in a crash
    first->waitForFinished();
    auto third = startApp();
    ASSERT_TRUE(third->waitForStarted());
    // It became the app for the folder (the lock names it): a later start is handed to it.
    ASSERT_TRUE(within(20'000, [&] {
        QFile lock(QDir(dir.path()).filePath(s("tidelo.lock")));
        return lock.open(QIODevice::ReadOnly) && lock.readLine().trimmed() == QByteArray::number(third->processId());
    }));
    const test::CliRun fourth = test::runTidelo(dir.path(), {});
    EXPECT_EQ(fourth.exitCode, 0);
    EXPECT_EQ(third->state(), QProcess::Running);
    third->kill();
    third->waitForFinished();
}
