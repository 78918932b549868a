#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusReply>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <functional>

#include "app/tray_dbus_types.h"
#include "platform/clock.h"
#include "platform/linux_notification_backend.h"
#include "storage/database.h"
#include "support/coro.h"
#include "support/fake_notification_server.h"
#include "support/fake_session_services.h"
#include "support/private_x_display.h"
#include "tidelo_run.h"
#include "tidelo_test_paths.h"

using namespace tidelo;
using namespace std::chrono_literals;
using nlohmann::ordered_json;

namespace {

// The desktop app as a person runs it, on a bus of the test's own, with the test playing the
// desktop around it: the app's real presence code hears the test's services and display, and
// its real delivery shows what comes on the fake notification server.
struct PresenceRun {
    QTemporaryDir dir;
    QProcess app;

    void start(const QString& busAddress, const QString& systemBus, const QString& display) {
        // A window opens the network: nothing may reach past loopback.
        for (const char* key : {"weather_forecast_base_url", "weather_geocoding_base_url",
                                "weather_reverse_geocoding_base_url"})
            test::runTideloOk(dir.path(), {QStringLiteral("config"), QString::fromLatin1(key),
                                           QStringLiteral("http://127.0.0.1:9")});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("TIDELO_DATA_DIR"));
        env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Shanghai"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus);
        QStringList args{QStringLiteral("--data-dir"), dir.path()};
        if (display.isEmpty()) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            env.remove(QStringLiteral("DISPLAY"));
            args << QStringLiteral("--background");
        } else {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("DISPLAY"), display);
        }
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(TIDELO_BINARY), args);
    }
    ~PresenceRun() {
        app.terminate();
        if (!app.waitForFinished(10'000)) app.kill();
    }

    ordered_json status() {
        return test::outputJson(test::runTideloOk(
            dir.path(), {QStringLiteral("reminders"), QStringLiteral("status"), QStringLiteral("--json")}));
    }
    // Asks `tidelo reminders status --json` until `done` holds (up to `limit`); the last answer.
    ordered_json waitForStatus(const std::function<bool(const ordered_json&)>& done,
                               std::chrono::milliseconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        ordered_json last = status();
        while (!done(last) && std::chrono::steady_clock::now() < deadline) {
            test::spin(200ms);
            last = status();
        }
        return last;
    }
    // A reminder a second ahead, put in the schedule as a command would.
    void scheduleReminder(test::PrivateSessionBus& bus) {
        SystemClock clock;
        Database db(dir.filePath(QStringLiteral("tidelo.db")));
        LinuxNotificationBackend scheduler(db, clock, {}, bus.connect());
        test::await(scheduler.schedule({7, QStringLiteral("润汀记"), QStringLiteral("该喝水啦"),
                                        clock.now().addSecs(1), NotificationRepeat::None}));
    }
    QString log() { return QString::fromLocal8Bit(app.readAllStandardError()); }
};

bool hasReasons(const ordered_json& status, std::vector<std::string> reasons) {
    return status["reasons"] == ordered_json(reasons);
}

bool offers(const ordered_json& status, const std::string& piece) {
    for (const auto& offered : status["desktop"])
        if (offered.get<std::string>() == piece) return true;
    return false;
}

// The labels of the tray's menu as the tray host reads them.
QStringList trayLabels(test::PrivateSessionBus& bus, qint64 pid) {
    registerTrayDBusTypes();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(pid), QStringLiteral("/MenuBar"),
        QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
    call << 0 << -1 << QStringList();
    const QDBusMessage reply = bus.connect().call(call, QDBus::Block, 5000);
    QStringList labels;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return labels;
    DBusMenuLayout layout;
    reply.arguments().at(1).value<QDBusArgument>() >> layout;
    for (const DBusMenuLayout& child : layout.children)
        labels << child.properties.value(QStringLiteral("label")).toString();
    return labels;
}

QStringList bodies(const test::FakeNotificationServer& server) {
    QStringList result;
    for (const auto& n : server.received()) result << n.body;
    return result;
}

// Logind locks the session: a reminder that falls due is held, the tray and `tidelo reminders
// status` say why, and the unlock brings exactly one reminder. The screen saver, the notification
// server's Do Not Disturb and a suspend are heard as well.
TEST(PresenceApp, ALockFromLogindHoldsADueReminderAndTheUnlockBringsExactlyOne) {
    test::PrivateSessionBus bus;
    if (!bus.start()) GTEST_SKIP() << "dbus-daemon could not be started";
    test::FakeNotificationServer server(bus);
    ASSERT_TRUE(server.start());
    test::FakeLogind logind(bus);
    ASSERT_TRUE(logind.start());
    PresenceRun run;
    // The test's bus stands in for the system bus too, where logind lives.
    run.start(bus.address(), bus.address(), {});
    ASSERT_TRUE(run.app.waitForStarted(10'000));

    ordered_json status = run.waitForStatus([](const ordered_json& s) {
        return offers(s, "logind session _31") && offers(s, "org.freedesktop.ScreenSaver");
    });
    ASSERT_TRUE(offers(status, "logind session _31")) << status.dump() << run.log().toStdString();
    EXPECT_EQ(status["state"], "active");
    EXPECT_GE(logind.sessionLookups(), 1);

    logind.lock();
    status = run.waitForStatus([](const ordered_json& s) { return s["state"] == "held"; });
    ASSERT_TRUE(hasReasons(status, {"locked"})) << status.dump();
    EXPECT_EQ(status["message"], "提醒已暂停：屏幕已锁定");
    QStringList tray;
    for (int attempt = 0; attempt < 50 && !tray.contains(QStringLiteral("提醒已暂停：屏幕已锁定"));
         ++attempt) {
        test::spin(100ms);
        tray = trayLabels(bus, run.app.processId());
    }
    EXPECT_TRUE(tray.contains(QStringLiteral("提醒已暂停：屏幕已锁定"))) << tray.join(u'|').toStdString();

    // Due a second from now; the app looks at the schedule at least every 30 s.
    run.scheduleReminder(bus);
    status = run.waitForStatus([](const ordered_json& s) { return s["held"] == 1; }, 45s);
    ASSERT_EQ(status["held"], 1) << status.dump() << run.log().toStdString();
    EXPECT_TRUE(server.received().empty()) << bodies(server).join(u'|').toStdString();

    logind.unlock();
    ASSERT_TRUE(server.waitFor(1, 10s)) << run.log().toStdString();
    const auto reminder = server.received()[0];
    EXPECT_TRUE(reminder.body.startsWith(QStringLiteral("已经 ")) &&
                reminder.body.endsWith(QStringLiteral("没喝水了，先来一杯吧")))
        << reminder.body.toStdString();
    EXPECT_TRUE(reminder.actions.contains(QStringLiteral("喝了一杯")));
    status = run.waitForStatus([](const ordered_json& s) { return s["state"] == "active"; });
    EXPECT_EQ(status["held"], 0);
    EXPECT_EQ(server.received().size(), 1u) << bodies(server).join(u'|').toStdString();

    logind.setScreenSaverActive(true);
    status = run.waitForStatus([](const ordered_json& s) { return s["state"] == "held"; });
    EXPECT_TRUE(hasReasons(status, {"locked"})) << status.dump();
    logind.setScreenSaverActive(false);
    status = run.waitForStatus([](const ordered_json& s) { return s["state"] == "active"; });
    EXPECT_EQ(status["state"], "active");

    server.setInhibited(true);
    status = run.waitForStatus([](const ordered_json& s) { return s["state"] == "held"; });
    EXPECT_TRUE(hasReasons(status, {"dnd"})) << status.dump();
    EXPECT_EQ(status["message"], "提醒已暂停：勿扰模式");
    server.setInhibited(false);
    status = run.waitForStatus([](const ordered_json& s) { return s["state"] == "active"; });
    EXPECT_EQ(status["state"], "active");

    logind.prepareForSleep(true);
    status = run.waitForStatus([](const ordered_json& s) { return s["state"] == "held"; });
    EXPECT_TRUE(hasReasons(status, {"asleep"})) << status.dump();
    logind.prepareForSleep(false);
    status = run.waitForStatus([](const ordered_json& s) { return s["state"] == "active"; });
    EXPECT_EQ(status["state"], "active");
    EXPECT_EQ(server.received().size(), 1u) << bodies(server).join(u'|').toStdString();
    EXPECT_EQ(run.app.state(), QProcess::Running);
}

// Under a window manager on a display of the test's own: another program's full-screen window
// holds a due reminder; the app's own window in full screen does not count, so when the other
// window goes (and the app's comes to the front) the one reminder comes.
TEST(PresenceApp, AFullScreenWindowHoldsRemindersButTheAppsOwnDoesNot) {
    test::PrivateSessionBus bus;
    if (!bus.start()) GTEST_SKIP() << "dbus-daemon could not be started";
    test::PrivateXDisplay display;
    if (!display.start()) GTEST_SKIP() << "no Xvfb or no X client library in this build";
    if (!display.startWindowManager()) GTEST_SKIP() << "no window manager (openbox) to start";
    test::FakeNotificationServer server(bus);
    ASSERT_TRUE(server.start());
    PresenceRun run;
    run.start(bus.address(), QStringLiteral("unix:path=/nonexistent/system_bus"), display.name());
    ASSERT_TRUE(run.app.waitForStarted(10'000));

    const quint32 window = display.waitForWindow(QStringLiteral("tidelo"), 60s);
    ASSERT_NE(window, 0u) << run.log().toStdString();
    ASSERT_TRUE(display.makeFullScreen(window));
    ordered_json status =
        run.waitForStatus([](const ordered_json& s) { return offers(s, "X11 _NET_ACTIVE_WINDOW"); });
    ASSERT_TRUE(offers(status, "X11 _NET_ACTIVE_WINDOW")) << status.dump() << run.log().toStdString();
    EXPECT_EQ(status["idle_detected"], true) << "the display has MIT-SCREEN-SAVER";

    const quint32 presenter = display.openFullScreenWindow();
    ASSERT_NE(presenter, 0u);
    status = run.waitForStatus([](const ordered_json& s) { return s["state"] == "held"; });
    ASSERT_TRUE(hasReasons(status, {"fullscreen"})) << status.dump();
    EXPECT_EQ(status["message"], "提醒已暂停：全屏中");

    run.scheduleReminder(bus);
    status = run.waitForStatus([](const ordered_json& s) { return s["held"] == 1; }, 45s);
    ASSERT_EQ(status["held"], 1) << status.dump() << run.log().toStdString();
    EXPECT_TRUE(server.received().empty()) << bodies(server).join(u'|').toStdString();

    display.destroyWindow(presenter);
    ASSERT_TRUE(server.waitFor(1, 30s)) << run.log().toStdString();
    EXPECT_TRUE(server.received()[0].body.endsWith(QStringLiteral("没喝水了，先来一杯吧")));
    status = run.waitForStatus([](const ordered_json& s) { return s["state"] == "active"; });
    EXPECT_EQ(status["state"], "active") << status.dump();
    EXPECT_EQ(display.activeWindow(), window);
    EXPECT_EQ(server.received().size(), 1u) << bodies(server).join(u'|').toStdString();
}

// Without a running app nothing delivers reminders, and the status says so rather than report
// what a dead app left behind.
TEST(PresenceApp, StatusWithoutARunningAppSaysSo) {
    QTemporaryDir dir;
    test::runTideloOk(dir.path(), {QStringLiteral("config"), QStringLiteral("reminders_hold_status"),
                                   QStringLiteral(R"({"pid":999999999,"reasons":["locked"],"held":3})")});
    const ordered_json status = test::outputJson(test::runTideloOk(
        dir.path(), {QStringLiteral("reminders"), QStringLiteral("status"), QStringLiteral("--json")}));
    EXPECT_EQ(status["state"], "not_running") << status.dump();
    EXPECT_EQ(status["held"], 0);
    EXPECT_EQ(status["reasons"], ordered_json::array());
    const test::CliRun text =
        test::runTideloOk(dir.path(), {QStringLiteral("reminders"), QStringLiteral("status")});
    EXPECT_TRUE(text.out.startsWith(QStringLiteral("状态：润汀记未在运行，提醒不会送达\n")))
        << text.out.toStdString();
    EXPECT_TRUE(text.out.contains(QStringLiteral("已暂存：0 条\n"))) << text.out.toStdString();
}

}  // namespace
