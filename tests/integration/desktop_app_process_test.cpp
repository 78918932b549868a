#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "storage/database.h"
#include "storage/preference_store.h"
#include "support/fake_backend.h"
#include "support/fake_weather_server.h"
#include "tidelo_test_paths.h"

namespace {

struct AppRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the built `tidelo` with the given arguments, without a keychain and on the offscreen
// platform (the self-test chooses that itself; a window must never open here).
AppRun runTidelo(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("TIDELO_DATA_DIR"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TIDELO_BINARY), args);
    if (!p.waitForFinished(90'000)) p.kill();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The smoke run goes through the whole start-up on the folder it is given and reports the
// screen the profile leads to, with the time it took.
TEST(DesktopAppProcess, SelfTestEndsOnTheScreenTheStoredProfileLeadsTo) {
    struct Case {
        const char* name;
        const char* profile;  // stored before the run; null: a fresh folder
        const char* route;
    };
    const Case cases[] = {
        {"fresh folder", nullptr, "/onboarding"},
        {"onboarding finished, reminders off",
         R"({"nickname":"小汀","weight":65.0,"dailyGoalMl":2300,"wakeTime":"07:00","bedTime":"23:00",)"
         R"("reminderIntervalMin":90,"reminderStyle":"温柔","notificationsEnabled":false,"onboardingCompleted":true})",
         "/home"},
        {"onboarding not finished",
         R"({"nickname":"","weight":70.0,"dailyGoalMl":2450,"wakeTime":"07:00","bedTime":"23:00",)"
         R"("reminderIntervalMin":90,"reminderStyle":"温柔","notificationsEnabled":true,"onboardingCompleted":false})",
         "/onboarding"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        if (c.profile) {
            const AppRun set = runTidelo({QStringLiteral("--data-dir"), dir.path(), QStringLiteral("config"),
                                       QStringLiteral("user_profile"), QString::fromUtf8(c.profile)});
            ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
        }
        const AppRun r = runTidelo({QStringLiteral("--data-dir"), dir.path(), QStringLiteral("--self-test")});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QRegularExpression line(
            QStringLiteral("^self-test: first screen (\\S+) rendered (\\d+) ms after process start$"),
            QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = line.match(r.out);
        ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
        EXPECT_EQ(m.captured(1), QString::fromUtf8(c.route));
        EXPECT_GT(m.captured(2).toInt(), 0);
    }
}

// The home tab's first frame is plain Qt Quick: the Quick Controls' libraries and plugins (a
// fifth of the time to the first frame, when they were loaded for it) come with the first screen
// or popup that uses them, after that frame. The libraries the process loads are logged as it
// loads them, on the same pipe as the line it prints at its first frame.
TEST(DesktopAppProcess, TheHomeTabsFirstFrameLoadsNoQuickControls) {
    QTemporaryDir dir;
    ASSERT_EQ(runTidelo({QStringLiteral("--data-dir"), dir.path(), QStringLiteral("config"),
                         QStringLiteral("user_profile"), QStringLiteral(R"({"nickname":"小汀","onboardingCompleted":true})")})
                  .exitCode,
              0);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.core.library.debug=true"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(TIDELO_BINARY), {QStringLiteral("--data-dir"), dir.path(), QStringLiteral("--self-test")});
    ASSERT_TRUE(p.waitForFinished(90'000));
    const QString out = QString::fromUtf8(p.readAll());
    const qsizetype frame = out.indexOf(QStringLiteral("self-test: first screen /home"));
    ASSERT_GE(frame, 0) << out.toStdString();
    const QString beforeFrame = out.left(frame);
    // The check itself sees the libraries: the Quick plugin is logged before the frame.
    EXPECT_TRUE(beforeFrame.contains(QStringLiteral("loaded library"))) << beforeFrame.toStdString();
    for (const char* controls : {"QtQuick/Controls", "QtQuick/Templates", "QuickControls2", "QuickTemplates2"})
        EXPECT_FALSE(beforeFrame.contains(QLatin1String(controls))) << controls << "\n" << beforeFrame.toStdString();
}

// Network work waits for the first screen and the smoke run ends there, so a check run sends
// nothing: no sign-in, no sync and no forecast for the plan tab, even with a backend and weather
// services to send them to.
TEST(DesktopAppProcess, SelfTestSendsNothing) {
    tidelo::test::FakeBackend backend;
    tidelo::test::FakeWeatherServer weather;
    QTemporaryDir dir;
    {
        tidelo::Database db(QDir(dir.path()).filePath(QStringLiteral("tidelo.db")));
        tidelo::PreferenceStore prefs(db);
        prefs.setString(QStringLiteral("backend_base_url"), backend.baseUrl());
        weather.useFor(prefs);
        prefs.setString(QStringLiteral("user_profile"),
                        QStringLiteral(R"({"nickname":"小汀","dailyGoalMl":2000,"onboardingCompleted":true})"));
    }
    const AppRun r = runTidelo({QStringLiteral("--data-dir"), dir.path(), QStringLiteral("--self-test")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("first screen /home"))) << r.out.toStdString();
    // A request sent before the exit waits in the listening sockets' queues until now.
    QTest::qWait(300);
    EXPECT_TRUE(backend.requests().isEmpty()) << backend.requests().first().path.toStdString();
    EXPECT_TRUE(weather.requests().isEmpty());
}

TEST(DesktopAppProcess, AStoreThatCannotBeOpenedEndsWithAReasonInsteadOfAWindow) {
    QTemporaryDir dir;
    // The data folder's place is taken by a plain file.
    const QString notAFolder = dir.filePath(QStringLiteral("data"));
    QFile file(notAFolder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const AppRun r = runTidelo({QStringLiteral("--data-dir"), notAFolder, QStringLiteral("--self-test")});
    EXPECT_EQ(r.exitCode, 1);
    // Said on a line of its own, naming the folder.
    EXPECT_TRUE(r.err.contains(QStringLiteral("\ntidelo: ")) || r.err.startsWith(QStringLiteral("tidelo: ")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(notAFolder)) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("first screen")));
}

TEST(DesktopAppProcess, BadWindowOptionsAreUsageErrors) {
    const AppRun missing = runTidelo({QStringLiteral("--self-test"), QStringLiteral("--data-dir")});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("--data-dir"))) << missing.err.toStdString();
}

}  // namespace
