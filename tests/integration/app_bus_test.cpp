#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "platform/clock.h"
#include "platform/linux_notification_backend.h"
#include "storage/database.h"
#include "support/coro.h"
#include "support/fake_notification_server.h"
#include "tidelo_run.h"
#include "tidelo_test_paths.h"

using namespace tidelo;
using namespace std::chrono_literals;

namespace {

const QString kName = QStringLiteral("app.tidelo.Tidelo");
const QString kPath = QStringLiteral("/app/tidelo/Tidelo");
const QString kInterface = QStringLiteral("app.tidelo.Tidelo");

// Records the app's PropertiesChanged signals.
class PropertyWatcher : public QObject {
    Q_OBJECT
public:
    QList<QVariantMap> changes;
    // The latest announced value of `name` (invalid before any).
    QVariant last(const QString& name) const {
        for (auto it = changes.crbegin(); it != changes.crend(); ++it)
            if (it->contains(name)) return it->value(name);
        return {};
    }
public slots:
    void changed(const QString& interface, const QVariantMap& properties, const QStringList& /*invalidated*/) {
        if (interface == kInterface) changes.append(properties);
    }
};

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
    for (auto waited = 0ms; waited < limit; waited += 100ms) {
        if (condition()) return true;
        test::spin(100ms);
    }
    return condition();
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// The running app on a session bus of the test's own, under the well-known name of the default
// data folder: scripts record drinks by amount and by cup, bring the window up on a tab, pause and
// resume reminders, and see the properties change; a click on a reminder opens the window, and a
// second start hands over through the same interface.
TEST(AppBus, ScriptsDriveTheRunningApp) {
    test::PrivateSessionBus bus;
    if (!bus.start()) GTEST_SKIP() << "dbus-daemon could not be started";
    test::FakeNotificationServer server(bus);
    ASSERT_TRUE(server.start());
    QTemporaryDir home;
    const QString dataDir = home.filePath(QStringLiteral("share/tidelo"));
    const QString log = home.filePath(QStringLiteral("state/tidelo/tidelo.log"));
    ASSERT_TRUE(QDir().mkpath(dataDir));
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("run"))));

    // A reminder in a moment (to click), and one later in the day (the next one after that).
    SystemClock clock;
    const QDateTime later = clock.now().addSecs(3 * 3600);
    {
        Database db(QDir(dataDir).filePath(QStringLiteral("tidelo.db")));
        LinuxNotificationBackend scheduler(db, clock, {}, bus.connect());
        test::await(scheduler.schedule(
            {7, QStringLiteral("润汀记"), QStringLiteral("该喝水啦"), clock.now().addSecs(3), NotificationRepeat::None}));
        test::await(scheduler.schedule({8, QStringLiteral("润汀记"), QStringLiteral("再喝一杯"), later, NotificationRepeat::None}));
    }

    const std::vector<std::pair<QString, QString>> env = {
        {QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("share"))},
        {QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state"))},
        {QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run"))},
        {QStringLiteral("HOME"), home.path()},
        {QStringLiteral("TZ"), QStringLiteral("Asia/Shanghai")},
        {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")},
        {QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address()},
    };
    // The window opens, and the network with it: nothing may reach past loopback.
    for (const char* key : {"weather_forecast_base_url", "weather_geocoding_base_url", "weather_reverse_geocoding_base_url"})
        test::runTideloOk(dataDir, {QStringLiteral("config"), QString::fromLatin1(key), QStringLiteral("http://127.0.0.1:9")});

    QProcess app;
    QProcessEnvironment processEnv = QProcessEnvironment::systemEnvironment();
    processEnv.remove(QStringLiteral("TIDELO_DATA_DIR"));
    for (const auto& [name, value] : env) processEnv.insert(name, value);
    app.setProcessEnvironment(processEnv);
    app.start(QStringLiteral(TIDELO_BINARY), {QStringLiteral("--background")});
    ASSERT_TRUE(app.waitForStarted(10'000));
    const auto stop = qScopeGuard([&] {
        app.terminate();
        if (!app.waitForFinished(10'000)) app.kill();
    });
    const test::CliRunOptions cli{.bus = bus.address(), .environment = env};

    QDBusConnection client = bus.connect();
    ASSERT_TRUE(eventually([&] { return client.interface()->isServiceRegistered(kName).value(); }, 30s))
        << app.readAllStandardError().toStdString();
    PropertyWatcher watcher;
    ASSERT_TRUE(client.connect(kName, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                               &watcher, SLOT(changed(QString, QVariantMap, QStringList))));
    const auto call = [&](const QString& method, const QVariantList& args = {}) {
        QDBusMessage m = QDBusMessage::createMethodCall(kName, kPath, kInterface, method);
        m.setArguments(args);
        return client.call(m, QDBus::Block, 20'000);
    };
    const auto get = [&](const QString& property) {
        QDBusMessage m = QDBusMessage::createMethodCall(kName, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                        QStringLiteral("Get"));
        m << kInterface << property;
        const QDBusReply<QDBusVariant> reply = client.call(m, QDBus::Block, 20'000);
        return reply.isValid() ? reply.value().variant() : QVariant();
    };

    EXPECT_EQ(get(QStringLiteral("TodayMl")), QVariant(0));
    EXPECT_EQ(get(QStringLiteral("DailyGoalMl")), QVariant(2300));
    EXPECT_EQ(get(QStringLiteral("RemindersPausedUntil")), QVariant(QString()));

    // A drink by amount and one by cup: the replies are the day's total, the store has them.
    QDBusMessage reply = call(QStringLiteral("RecordDrink"), {250});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.arguments().value(0), QVariant(250));
    reply = call(QStringLiteral("RecordCup"), {2});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(reply.arguments().value(0), QVariant(750));
    const auto state = test::outputJson(test::runTideloOk(QString(), {QStringLiteral("state")}, cli));
    EXPECT_EQ(state["todayMl"], 750);
    EXPECT_EQ(state["logs"][1]["description"], "大杯");
    ASSERT_TRUE(eventually([&] { return watcher.last(QStringLiteral("TodayMl")) == QVariant(750); }))
        << watcher.changes.size() << " changes";
    EXPECT_EQ(get(QStringLiteral("TodayMl")), QVariant(750));

    // Bad requests are refused with the reason, and record nothing.
    for (const auto& [method, args] : std::vector<std::pair<QString, QVariantList>>{
             {QStringLiteral("RecordDrink"), {0}},
             {QStringLiteral("RecordDrink"), {10000}},
             {QStringLiteral("RecordCup"), {9}},
             {QStringLiteral("ShowWindow"), {QStringLiteral("nowhere")}},
             {QStringLiteral("PauseReminders"), {0}}}) {
        reply = call(method, args);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << method.toStdString();
        EXPECT_EQ(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs")) << method.toStdString();
    }
    EXPECT_EQ(get(QStringLiteral("TodayMl")), QVariant(750));

    // The reminder comes with the app's looks; a click on it opens the window on the home tab.
    ASSERT_TRUE(server.waitFor(1, 30s)) << app.readAllStandardError().toStdString();
    const auto reminder = server.received()[0];
    EXPECT_EQ(reminder.appIcon, QStringLiteral("tidelo"));
    EXPECT_EQ(reminder.hints.value(QStringLiteral("desktop-entry")), QStringLiteral("tidelo"));
    EXPECT_TRUE(reminder.actions.contains(QStringLiteral("default")));
    server.pressButton(reminder.id, QStringLiteral("default"));
    EXPECT_TRUE(eventually([&] { return readAll(log).contains("App: the window on the home page"); })) << readAll(log).toStdString();

    // The next reminder is the later one; a pause past it hides it, a resume brings it back.
    const QString laterText = later.toOffsetFromUtc(8 * 3600).toString(Qt::ISODate);
    ASSERT_TRUE(eventually([&] { return get(QStringLiteral("NextReminder")) == QVariant(laterText); }))
        << get(QStringLiteral("NextReminder")).toString().toStdString() << " vs " << laterText.toStdString();
    reply = call(QStringLiteral("PauseReminders"), {240});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_FALSE(get(QStringLiteral("RemindersPausedUntil")).toString().isEmpty());
    EXPECT_TRUE(test::runTideloOk(QString(), {QStringLiteral("config"), QStringLiteral("reminders_paused_until")}, cli)
                    .out.trimmed()
                    .toLongLong() > clock.now().toMSecsSinceEpoch());
    EXPECT_TRUE(eventually([&] { return watcher.last(QStringLiteral("NextReminder")) == QVariant(QString()); }));
    EXPECT_FALSE(watcher.last(QStringLiteral("RemindersPausedUntil")).toString().isEmpty());
    reply = call(QStringLiteral("ResumeReminders"));
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(test::runTidelo(QString(), {QStringLiteral("config"), QStringLiteral("reminders_paused_until")}, cli).exitCode, 1);
    EXPECT_TRUE(eventually([&] { return watcher.last(QStringLiteral("NextReminder")) == QVariant(laterText); }));
    EXPECT_EQ(watcher.last(QStringLiteral("RemindersPausedUntil")), QVariant(QString()));

    // A page asked for by name.
    reply = call(QStringLiteral("ShowWindow"), {QStringLiteral("plan")});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_TRUE(eventually([&] { return readAll(log).contains("App: the window on the plan page"); }));

    // Starting the app again asks the running one over the bus, and ends.
    const QByteArray before = readAll(log);
    const test::CliRun again = test::runTidelo(QString(), {}, cli);
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(eventually([&] { return readAll(log).mid(before.size()).contains("AppBus: show the window on its page"); }))
        << readAll(log).mid(before.size()).toStdString();
    EXPECT_EQ(app.state(), QProcess::Running);
}

#include "app_bus_test.moc"
