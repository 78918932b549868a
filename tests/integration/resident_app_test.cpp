#include <gtest/gtest.h>
#include <signal.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <memory>

#include "app/single_instance.h"
#include "app/tray_icon.h"
#include "platform/clock.h"
#include "platform/linux_notification_backend.h"
#include "storage/database.h"
#include "support/coro.h"
#include "support/fake_notification_server.h"
#include "support/private_x_display.h"
#include "tidelo_run.h"
#include "tidelo_test_paths.h"

using namespace tidelo;
using namespace std::chrono_literals;

namespace {

// The desktop app's environment in these tests: the test's own session bus, Shanghai time, no data
// folder from outside; on the given X display, or offscreen without one.
QProcessEnvironment appEnvironment(const QString& busAddress, const QString& display = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("TIDELO_DATA_DIR"));
    env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Shanghai"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), display.isEmpty() ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
    if (!display.isEmpty()) env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    return env;
}

// A window opens and the network with it: its weather requests go to a closed port on loopback.
void pointWeatherAtAClosedPort(const QString& dataDir) {
    for (const char* key : {"weather_forecast_base_url", "weather_geocoding_base_url",
                            "weather_reverse_geocoding_base_url"})
        test::runTideloOk(dataDir, {QStringLiteral("config"), QString::fromLatin1(key), QStringLiteral("http://127.0.0.1:9")});
}

// Ends the app (TERM, then KILL) when the test's scope ends, however the test ends.
auto endedAtScopeExit(QProcess& app) {
    return qScopeGuard([&app] {
        app.terminate();
        if (!app.waitForFinished(10'000)) app.kill();
    });
}

// A reminder `seconds` ahead, put in the schedule as a command would.
void scheduleReminderIn(const QString& dataDir, QDBusConnection bus, int seconds) {
    SystemClock clock;
    Database db(QDir(dataDir).filePath(QStringLiteral("tidelo.db")));
    LinuxNotificationBackend scheduler(db, clock, {}, std::move(bus));
    test::await(scheduler.schedule({7, QStringLiteral("润汀记"), QStringLiteral("该喝水啦"), clock.now().addSecs(seconds),
                                    NotificationRepeat::None}));
}

// The desktop app started as at login (`tidelo --background`: no window at all) on a session bus
// of the test's own with a fake notification server: it delivers a due reminder, and the
// reminder's "喝了一杯" button records a drink that the command line then reads from the store.
TEST(ResidentApp, WithoutAWindowTheAppDeliversRemindersAndAnswersTheirButtons) {
    test::PrivateSessionBus bus;
    if (!bus.start()) GTEST_SKIP() << "dbus-daemon could not be started";
    test::FakeNotificationServer server(bus);
    ASSERT_TRUE(server.start());
    QTemporaryDir dir;

    // A reminder a few seconds ahead.
    scheduleReminderIn(dir.path(), bus.connect(), 3);

    QProcess app;
    QProcessEnvironment env = appEnvironment(bus.address());
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(TIDELO_BINARY), {QStringLiteral("--data-dir"), dir.path(), QStringLiteral("--background")});
    ASSERT_TRUE(app.waitForStarted(10'000));
    const auto stop = endedAtScopeExit(app);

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

// The window closed the way a window manager closes it (WM_DELETE_WINDOW, on a display of the
// test's own): it leaves the screen, the process stays and says once that it goes on, and a
// reminder that falls due afterwards is still delivered, even once the hidden window's scene has
// been released. Starting the app again brings the window back.
TEST(ResidentApp, ClosingTheWindowLeavesTheAppDeliveringReminders) {
    test::PrivateSessionBus bus;
    if (!bus.start()) GTEST_SKIP() << "dbus-daemon could not be started";
    test::PrivateXDisplay display;
    if (!display.start()) GTEST_SKIP() << "no Xvfb or no X client library in this build";
    test::FakeNotificationServer server(bus);
    ASSERT_TRUE(server.start());
    QTemporaryDir dir;
    pointWeatherAtAClosedPort(dir.path());

    QProcess app;
    QProcessEnvironment env = appEnvironment(bus.address(), display.name());
    env.insert(QStringLiteral("TIDELO_RELEASE_SCENE_MS"), QStringLiteral("500"));
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(TIDELO_BINARY), {QStringLiteral("--data-dir"), dir.path()});
    ASSERT_TRUE(app.waitForStarted(10'000));
    const auto stop = endedAtScopeExit(app);

    // The app's X requests reach the display on their own time: look a few times.
    const auto goneSoon = [&display](quint32 window) {
        for (int attempt = 0; attempt < 50 && display.isShown(window); ++attempt) test::spin(100ms);
        return !display.isShown(window);
    };

    const quint32 window = display.waitForWindow(QStringLiteral("tidelo"), 60s);
    ASSERT_NE(window, 0u) << app.readAllStandardError().toStdString();
    display.requestClose(window);

    ASSERT_TRUE(server.waitFor(1, 20s)) << app.readAllStandardError().toStdString();
    EXPECT_EQ(server.received()[0].body, QStringLiteral("润汀记会在后台继续提醒你喝水"));
    EXPECT_TRUE(goneSoon(window));
    // Past the scene's release (its own log line says when).
    ASSERT_TRUE(test::spinUntil(
        [&] {
            QFile log(dir.filePath(QStringLiteral("tidelo.log")));
            return log.open(QIODevice::ReadOnly) && log.readAll().contains("the hidden window's scene is released");
        },
        20s));
    ASSERT_EQ(app.state(), QProcess::Running);

    // A reminder put in the schedule after the window has gone.
    scheduleReminderIn(dir.path(), bus.connect(), 2);
    // The app looks at the schedule at least every 30 s.
    ASSERT_TRUE(server.waitFor(2, 45s)) << app.readAllStandardError().toStdString();
    EXPECT_EQ(server.received()[1].body, QStringLiteral("该喝水啦"));
    EXPECT_TRUE(server.received()[1].actions.contains(QStringLiteral("喝了一杯")));
    EXPECT_EQ(app.state(), QProcess::Running);
    EXPECT_FALSE(display.isShown(window));

    // A second close of a window brought back says nothing more.
    const test::CliRun again = test::runTidelo(dir.path(), {}, {.bus = bus.address()});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    const quint32 back = display.waitForWindow(QStringLiteral("tidelo"), 60s);
    ASSERT_NE(back, 0u) << "the window came back";
    display.requestClose(back);
    EXPECT_TRUE(goneSoon(back));
    test::spin(1s);
    EXPECT_EQ(server.received().size(), 2u);
    EXPECT_EQ(app.state(), QProcess::Running);
}

// A hidden window gives its whole cost back: once nothing is under way (here a reminder waits for
// an answer, then the tray menu is open), the scene is released and the process runs itself again
// in the background (same PID). The render threads are gone, the tray item, the lock and the socket are
// back, what the person did meanwhile is in the store, and a second start shows the window again.
TEST(ResidentApp, AfterTheReleaseTheAppStartsAgainInTheBackgroundOnceNothingIsUnderWay) {
    test::PrivateSessionBus bus;
    if (!bus.start()) GTEST_SKIP() << "dbus-daemon could not be started";
    test::PrivateXDisplay display;
    if (!display.start()) GTEST_SKIP() << "no Xvfb or no X client library in this build";
    test::FakeNotificationServer server(bus);
    ASSERT_TRUE(server.start());
    QDBusConnection host = bus.connect();
    QTemporaryDir dir;
    pointWeatherAtAClosedPort(dir.path());

    // Due as the app starts: it shows the reminder at its first look at the schedule.
    scheduleReminderIn(dir.path(), bus.connect(), 1);

    QProcess app;
    QProcessEnvironment env = appEnvironment(bus.address(), display.name());
    env.insert(QStringLiteral("TIDELO_RELEASE_SCENE_MS"), QStringLiteral("500"));
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(TIDELO_BINARY), {QStringLiteral("--data-dir"), dir.path()});
    ASSERT_TRUE(app.waitForStarted(10'000));
    const auto stop = endedAtScopeExit(app);
    const auto logSays = [&dir](const char* what) {
        QFile log(dir.filePath(QStringLiteral("tidelo.log")));
        return log.open(QIODevice::ReadOnly) ? int(log.readAll().count(what)) : 0;
    };
    const auto threads = [pid = app.processId()] {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Threads:")) return line.mid(8).trimmed().toInt();
        return -1;
    };
    const auto menuEvent = [&host](const QString& item, int id, const char* event) {
        QDBusMessage call = QDBusMessage::createMethodCall(item, QStringLiteral("/MenuBar"),
                                                           QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
        call.setArguments({id, QString::fromLatin1(event), QVariant::fromValue(QDBusVariant(0)), 0u});
        return host.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    };

    const quint32 window = display.waitForWindow(QStringLiteral("tidelo"), 60s);
    ASSERT_NE(window, 0u) << app.readAllStandardError().toStdString();
    const QString tray = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(app.processId());
    ASSERT_TRUE(test::spinUntil([&] { return host.interface()->isServiceRegistered(tray).value(); }, 60s));
    const QString trayOwner = host.interface()->serviceOwner(tray).value();
    const int threadsWithWindow = threads();

    // A reminder on screen with its buttons, then the window closed.
    ASSERT_TRUE(server.waitFor(1, 30s)) << app.readAllStandardError().toStdString();
    const auto reminder = server.received()[0];
    ASSERT_TRUE(reminder.actions.contains(QStringLiteral("喝了一杯")));
    display.requestClose(window);
    ASSERT_TRUE(test::spinUntil([&] { return logSays("waits: a reminder waiting for an answer") == 1; }, 30s));

    // The tray menu opened, then the reminder answered: the open menu still holds the process.
    ASSERT_TRUE(menuEvent(tray, TrayIcon::kRoot, "opened"));
    server.pressButton(reminder.id, QStringLiteral("drink"));
    ASSERT_TRUE(test::spinUntil([&] { return logSays("waits: the tray menu is open") == 1; }, 30s));
    EXPECT_EQ(logSays("scene is released"), 0);
    EXPECT_EQ(app.state(), QProcess::Running);

    ASSERT_TRUE(menuEvent(tray, TrayIcon::kRoot, "closed"));
    ASSERT_TRUE(test::spinUntil([&] { return logSays("App: started in the background, no window") == 1; }, 30s));
    EXPECT_EQ(logSays("scene is released"), 1);
    EXPECT_EQ(logSays("starting again in the background to give the window's memory back"), 1);
    ASSERT_EQ(app.state(), QProcess::Running) << app.readAllStandardError().toStdString();

    // Back as a start at login: the tray item under a new connection, the lock and the socket.
    ASSERT_TRUE(test::spinUntil(
        [&] {
            const QString owner = host.interface()->serviceOwner(tray).value();
            return !owner.isEmpty() && owner != trayOwner;
        },
        30s));
    const QString name = SingleInstance::socketNameFor(dir.path());
    const QString socket = QDir::isAbsolutePath(name) ? name : QDir::tempPath() + u'/' + name;
    EXPECT_TRUE(test::spinUntil([&] { return QFile::exists(socket); }, 10s)) << socket.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("tidelo.lock"))));
    // The window's render loop and the GL driver's workers went with the old program.
    const int threadsAfter = threads();
    EXPECT_LT(threadsAfter, threadsWithWindow);
    EXPECT_LE(threadsAfter, 10);
    // The press before the new start counted.
    EXPECT_EQ(test::outputJson(test::runTideloOk(dir.path(), {QStringLiteral("state")}))["todayMl"].get<int>(), 250);

    // A second start finds the new copy and gets the window back from it.
    const test::CliRun again = test::runTidelo(dir.path(), {}, {.bus = bus.address()});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_NE(display.waitForWindow(QStringLiteral("tidelo"), 60s), 0u) << "the window came back";
    EXPECT_EQ(app.state(), QProcess::Running);
}

}  // namespace

// Quitting ends the app, whichever way it is asked for: the window closes without the
// close-to-background notice, the process ends with status 0, and the folder's lock file and the
// single-instance socket are gone (the next start is the app again, not a hand-over).
TEST(ResidentApp, EachWayOfQuittingEndsTheAppCleanly) {
    test::PrivateSessionBus bus;
    if (!bus.start()) GTEST_SKIP() << "dbus-daemon could not be started";
    test::PrivateXDisplay display;
    if (!display.start()) GTEST_SKIP() << "no Xvfb or no X client library in this build";
    test::FakeNotificationServer server(bus);
    ASSERT_TRUE(server.start());
    QDBusConnection host = bus.connect();

    enum class Way { shortcut, trayMenu, sigterm, sigint };
    const struct {
        const char* name;
        Way way;
    } ways[] = {{"Ctrl+Q", Way::shortcut},
                {"the tray's 退出", Way::trayMenu},
                {"SIGTERM", Way::sigterm},
                {"SIGINT", Way::sigint}};
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        QTemporaryDir dir;
        pointWeatherAtAClosedPort(dir.path());

        QProcess app;
        QProcessEnvironment env = appEnvironment(bus.address(), display.name());
        // Drawn without OpenGL: the software GL driver of a virtual display leaves a few hundred
        // bytes behind when it is unloaded at exit, which the leak check (part of the exit status
        // checked here) would report.
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(TIDELO_BINARY), {QStringLiteral("--data-dir"), dir.path()});
        ASSERT_TRUE(app.waitForStarted(10'000));
        const auto stop = qScopeGuard([&] {
            if (app.state() == QProcess::NotRunning) return;
            app.kill();
            app.waitForFinished(10'000);
        });

        const quint32 window = display.waitForWindow(QStringLiteral("tidelo"), 60s);
        ASSERT_NE(window, 0u) << app.readAllStandardError().toStdString();
        // The tray item goes up once the first screen is on show: the app is all there.
        const QString tray = QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(app.processId());
        ASSERT_TRUE(
            test::spinUntil([&] { return host.interface()->isServiceRegistered(tray).value(); }, 60s));
        const QString lock = dir.filePath(QStringLiteral("tidelo.lock"));
        const QString name = SingleInstance::socketNameFor(dir.path());
        const QString socket = QDir::isAbsolutePath(name) ? name : QDir::tempPath() + u'/' + name;
        ASSERT_TRUE(QFile::exists(lock));
        ASSERT_TRUE(QFile::exists(socket)) << socket.toStdString();

        const std::size_t said = server.received().size();
        switch (w.way) {
            case Way::shortcut: {
                // Pressed only: the window is gone before a release could reach it.
                QProcess xdotool;
                QProcessEnvironment keys = QProcessEnvironment::systemEnvironment();
                keys.insert(QStringLiteral("DISPLAY"), display.name());
                xdotool.setProcessEnvironment(keys);
                xdotool.start(QStringLiteral("xdotool"),
                              {QStringLiteral("keydown"), QStringLiteral("--window"), QString::number(window),
                               QStringLiteral("ctrl+q")});
                ASSERT_TRUE(xdotool.waitForFinished(10'000));
                ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
                break;
            }
            case Way::trayMenu: {
                QDBusMessage click = QDBusMessage::createMethodCall(tray, QStringLiteral("/MenuBar"),
                                                                    QStringLiteral("com.canonical.dbusmenu"),
                                                                    QStringLiteral("Event"));
                click.setArguments({int(TrayIcon::kQuit), QStringLiteral("clicked"),
                                    QVariant::fromValue(QDBusVariant(0)), 0u});
                host.call(click, QDBus::Block, 5000);
                break;
            }
            case Way::sigterm:
                ::kill(pid_t(app.processId()), SIGTERM);
                break;
            case Way::sigint:
                ::kill(pid_t(app.processId()), SIGINT);
                break;
        }
        // The test's event loop keeps running meanwhile, so a notice on its way would be answered
        // and recorded before the app ends.
        ASSERT_TRUE(test::spinUntil([&] { return app.state() == QProcess::NotRunning; }, 30s))
            << "still running";
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
        EXPECT_FALSE(QFile::exists(lock));
        EXPECT_FALSE(QFile::exists(socket));
        // Anything the app said, it said before it ended.
        for (std::size_t i = said; i < server.received().size(); ++i)
            EXPECT_NE(server.received()[i].body, QStringLiteral("润汀记会在后台继续提醒你喝水"));
    }
}
