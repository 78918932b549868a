#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "features/settings/desktop_settings_controller.h"
#include "platform/autostart.h"
#include "services/debug_service.h"
#include "services/reminder_actions.h"
#include "services/reminder_hold.h"
#include "support/coro.h"
#include "support/temp_core.h"

using namespace tidelo;

namespace {

// XDG_CONFIG_HOME pointed at a folder of the test's own while it lives (where the autostart entry
// goes), put back afterwards.
struct TempConfigHome {
    QTemporaryDir dir;
    QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    TempConfigHome() { qputenv("XDG_CONFIG_HOME", dir.path().toUtf8()); }
    ~TempConfigHome() {
        if (saved.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", saved);
    }
    QString filePath(const QString& name) const { return dir.filePath(name); }
};

// The reminder card's desktop switches on a temporary store and a temporary config home.
TEST(DesktopSettings, AutostartSwitchWritesAndRemovesTheEntryAndTheGoalSwitchIsStored) {
    const TempConfigHome configHome;
    test::TempCore t;
    DesktopSettingsController settings(t.core->user(), t.core->prefs(), t.core->notifications(),
                                       t.core->tasks(), t.core->dataDir());

    // Off by default; on writes an entry that starts this program in the background.
    const QString entry = configHome.filePath(QStringLiteral("autostart/tidelo.desktop"));
    EXPECT_EQ(Autostart::entryPath(), entry);
    EXPECT_FALSE(settings.autostart());
    settings.setAutostart(true);
    EXPECT_TRUE(settings.autostart());
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    // The data folder this app runs on (the test's own, not the default) goes with it.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=%1 --data-dir %2 --background\n")
                                  .arg(QCoreApplication::applicationFilePath(), t.core->dataDir())))
        << text.toStdString();
    settings.setAutostart(false);
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(settings.autostart());

    // Started through the launcher beside the program where there is one, as the desktop entry
    // starts the app.
    QTemporaryDir bin;
    const QString desktop = bin.filePath(QStringLiteral("tidelo-desktop"));
    const QString launcher = bin.filePath(QStringLiteral("tidelo"));
    EXPECT_EQ(Autostart::loginProgram(desktop), desktop);
    QFile launcherFile(launcher);
    ASSERT_TRUE(launcherFile.open(QIODevice::WriteOnly));
    launcherFile.close();
    EXPECT_EQ(Autostart::loginProgram(desktop), desktop);  // not executable: not a program
    ASSERT_TRUE(launcherFile.setPermissions(launcherFile.permissions() | QFileDevice::ExeOwner));
    EXPECT_EQ(Autostart::loginProgram(desktop), launcher);
    // An installed tree: the window is a helper in libexec/tidelo, the launcher is in bin.
    QTemporaryDir prefix;
    ASSERT_TRUE(QDir().mkpath(prefix.filePath(QStringLiteral("bin"))));
    ASSERT_TRUE(QDir().mkpath(prefix.filePath(QStringLiteral("libexec/tidelo"))));
    QFile installed(prefix.filePath(QStringLiteral("bin/tidelo")));
    ASSERT_TRUE(installed.open(QIODevice::WriteOnly));
    installed.close();
    ASSERT_TRUE(installed.setPermissions(installed.permissions() | QFileDevice::ExeOwner));
    EXPECT_EQ(Autostart::loginProgram(prefix.filePath(QStringLiteral("libexec/tidelo/tidelo-desktop"))),
              prefix.filePath(QStringLiteral("bin/tidelo")));

    // A program path with a space and a "%" is quoted and escaped as desktop entries require.
    EXPECT_TRUE(QString::fromUtf8(Autostart::entryText(QStringLiteral("/opt/My Apps/100%/tidelo")))
                    .contains(QStringLiteral("\nExec=\"/opt/My Apps/100%%/tidelo\" --background\n")));
    EXPECT_TRUE(QString::fromUtf8(Autostart::entryText(QStringLiteral("/usr/bin/tidelo"),
                                                       QStringLiteral("/data/my tidelo")))
                    .contains(QStringLiteral(
                        "\nExec=/usr/bin/tidelo --data-dir \"/data/my tidelo\" --background\n")));
    // Read back from the entry (a repaired entry keeps its folder).
    EXPECT_EQ(Autostart::entryDataDir(
                  Autostart::entryText(QStringLiteral("/usr/bin/tidelo"), QStringLiteral("/data/my tidelo"))),
              QStringLiteral("/data/my tidelo"));

    // "今日已达标后不再提醒": on until switched off, then stored off.
    EXPECT_TRUE(settings.skipWhenGoalMet());
    settings.setSkipWhenGoalMet(false);
    EXPECT_EQ(t.core->prefs().getBool(ReminderActions::kSkipWhenGoalMetKey), false);
    DesktopSettingsController again(t.core->user(), t.core->prefs(), t.core->notifications(), t.core->tasks(),
                                    t.core->dataDir());
    EXPECT_FALSE(again.skipWhenGoalMet());
}

// The switches that make reminders wait for the person: stored at once with their defaults, and
// "喝水后重新计时" lays today's periodic reminders out again from the last drink.
TEST(DesktopSettings, PresenceSwitchesAreStoredAndRestartAfterDrinkLaysTheRemindersOutAgain) {
    test::TempCore t(QDateTime(QDate(2026, 3, 5), QTime(9, 40)));
    test::await(t.core->user().loadProfile());
    UserProfile& profile = t.core->user().profile();
    profile.onboardingCompleted = true;
    profile.wakeTime = QStringLiteral("07:00");
    profile.reminderIntervalMin = 60;
    DesktopSettingsController settings(t.core->user(), t.core->prefs(), t.core->notifications(),
                                       t.core->tasks(), t.core->dataDir());
    EXPECT_TRUE(settings.pauseWhenAway());
    EXPECT_TRUE(settings.pauseWhenBusy());
    EXPECT_FALSE(settings.restartAfterDrink());
    EXPECT_EQ(settings.idleMinutes(), 5);

    settings.setPauseWhenAway(false);
    settings.setPauseWhenBusy(false);
    settings.setIdleMinutes(15);
    EXPECT_EQ(t.core->prefs().getBool(ReminderHold::kPauseWhenAwayKey), false);
    EXPECT_EQ(t.core->prefs().getBool(ReminderHold::kPauseWhenBusyKey), false);
    EXPECT_EQ(settings.idleMinutes(), 15);
    // `tidelo config` writes a key the store does not hold yet as text: read it all the same.
    t.core->prefs().remove(ReminderHold::kIdleMinutesKey);
    t.core->prefs().remove(ReminderHold::kPauseWhenBusyKey);
    t.core->prefs().setString(ReminderHold::kIdleMinutesKey, QStringLiteral("10"));
    t.core->prefs().setString(ReminderHold::kPauseWhenBusyKey, QStringLiteral("true"));
    settings.reload();
    EXPECT_EQ(settings.idleMinutes(), 10);
    EXPECT_TRUE(settings.pauseWhenBusy());

    test::await(t.core->user().addDrink(200, QStringLiteral("水杯"), QStringLiteral("💧")));
    const auto firstPeriodic = [&] {
        for (const auto& item : test::await(t.core->notifications().pending()))
            if (ReminderActions::isPeriodic(item.request.id)) return item.nextFire;
        return QDateTime();
    };
    settings.setRestartAfterDrink(true);
    test::await(t.core->tasks().whenIdle());
    EXPECT_EQ(firstPeriodic(), QDateTime(QDate(2026, 3, 5), QTime(10, 40), QTimeZone("Asia/Shanghai")));
    settings.setRestartAfterDrink(false);
    test::await(t.core->tasks().whenIdle());
    EXPECT_EQ(firstPeriodic(), QDateTime(QDate(2026, 3, 5), QTime(10, 0), QTimeZone("Asia/Shanghai")));
}

// A full reset of the data folder removes the entry that starts the app on it, and only that one.
TEST(DesktopSettings, FullResetRemovesTheAutostartEntryOfItsDataFolderOnly) {
    const TempConfigHome configHome;
    test::TempCore t;
    const QString entry = Autostart::entryPath();

    // An entry for another folder stays.
    ASSERT_TRUE(Autostart::setEnabled(true, QStringLiteral("/usr/bin/tidelo"),
                                      t.core->dataDir() + QStringLiteral("-other")));
    test::await(t.core->debug().clearAllData(t.core->user()));
    EXPECT_TRUE(QFile::exists(entry));

    DesktopSettingsController settings(t.core->user(), t.core->prefs(), t.core->notifications(),
                                       t.core->tasks(), t.core->dataDir());
    settings.setAutostart(true);
    ASSERT_TRUE(settings.autostart());
    const TestResult r = test::await(t.core->debug().clearAllData(t.core->user()));
    EXPECT_EQ(r.status, TestStatus::success) << r.detail.value_or(QString()).toStdString();
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(settings.autostart());
}

}  // namespace

namespace {

// An entry of an earlier version that names the window's program where it no longer is gets the
// launcher; one whose program still runs is left as it is.
TEST(DesktopSettings, AnAutostartEntryWhoseProgramMovedIsWrittenAgain) {
    const TempConfigHome configHome;

    for (const QString& program : {QStringLiteral("/usr/bin/tidelo-desktop"), QStringLiteral("/opt/My Apps/100%/tidelo\"x")})
        EXPECT_EQ(Autostart::entryProgram(Autostart::entryText(program)), program) << program.toStdString();

    const QString launcher = QCoreApplication::applicationFilePath();  // a program that runs
    const QString gone = configHome.filePath(QStringLiteral("old bin/tidelo-desktop"));
    ASSERT_TRUE(Autostart::setEnabled(true, gone));
    EXPECT_TRUE(Autostart::repairEntry(launcher));
    QFile file(Autostart::entryPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), Autostart::entryText(launcher));
    file.close();
    // Now it runs: nothing to do, and the person's own entry is never rewritten.
    EXPECT_FALSE(Autostart::repairEntry(gone));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), Autostart::entryText(launcher));
    file.close();
    // No entry: none is made.
    ASSERT_TRUE(Autostart::setEnabled(false, launcher));
    EXPECT_FALSE(Autostart::repairEntry(launcher));
    EXPECT_FALSE(QFile::exists(Autostart::entryPath()));
}

}  // namespace
