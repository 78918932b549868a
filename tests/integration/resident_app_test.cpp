#include <gtest/gtest.h>

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <memory>

#include "platform/clock.h"
#include "platform/linux_notification_backend.h"
#include "storage/database.h"
#include "support/coro.h"
#include "support/fake_notification_server.h"
#include "tidelo_run.h"

using namespace tidelo;
using namespace std::chrono_literals;

namespace {

// The desktop app started as at login (`tidelo --background`: no window at all) on a session bus
// of the test's own with a fake notification server: it delivers a due reminder, and the
// reminder's "喝了一杯" button records a drink that the command line then reads from the store.
TEST(ResidentApp, WithoutAWindowTheAppDeliversRemindersAndAnswersTheirButtons) {
    test::PrivateSessionBus bus;
    if (!bus.start()) GTEST_SKIP() << "dbus-daemon could not be started";
    test::FakeNotificationServer server(bus);
    ASSERT_TRUE(server.start());
    QTemporaryDir dir;

    // A reminder a few seconds ahead, put in the schedule as a command would.
    SystemClock clock;
    {
        Database db(dir.filePath(QStringLiteral("tidelo.db")));
        LinuxNotificationBackend scheduler(db, clock, {}, bus.connect());
        test::await(scheduler.schedule(
            {7, QStringLiteral("润汀记"), QStringLiteral("该喝水啦"), clock.now().addSecs(3), NotificationRepeat::None}));
    }

    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("TIDELO_DATA_DIR"));
    env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Shanghai"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(TIDELO_BINARY), {QStringLiteral("--data-dir"), dir.path(), QStringLiteral("--background")});
    ASSERT_TRUE(app.waitForStarted(10'000));
    const auto stop = qScopeGuard([&] {
        app.terminate();
        if (!app.waitForFinished(10'000)) app.kill();
    });

    ASSERT_TRUE(server.waitFor(1, 30s)) << app.readAllStandardError().toStdString();
    const auto reminder = server.received()[0];
    EXPECT_EQ(reminder.body, QStringLiteral("该喝水啦"));
    EXPECT_TRUE(reminder.actions.contains(QStringLiteral("喝了一杯")));
    EXPECT_TRUE(reminder.actions.contains(QStringLiteral("稍后提醒")));

    // Another start at login finds the app running and leaves it alone.
    const test::CliRun again = test::runTidelo(dir.path(), {QStringLiteral("--background")}, {.bus = bus.address()});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(app.state(), QProcess::Running);

    server.pressButton(reminder.id, QStringLiteral("drink"));
    int todayMl = -1;
    for (int attempt = 0; attempt < 20 && todayMl != 250; ++attempt) {
        test::spin(300ms);
        todayMl = test::outputJson(test::runTideloOk(dir.path(), {QStringLiteral("state")}))["todayMl"].get<int>();
    }
    EXPECT_EQ(todayMl, 250);
    EXPECT_EQ(app.state(), QProcess::Running);
}

}  // namespace
