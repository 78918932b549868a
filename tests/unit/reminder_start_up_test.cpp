#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "models/user_profile.h"
#include "support/coro.h"
#include "support/temp_core.h"
#include "utils/log.h"
#include "tidelo_test_paths.h"

using namespace tidelo;

namespace {

// Writes the profile straight into the preferences, without the user provider, so that startUp()
// is what loads it. It has to be called before startUp().
void storeProfile(test::TempCore& t, const UserProfile& profile) {
    t.core->prefs().setString(QStringLiteral("user_profile"), QString::fromStdString(profile.toMap().dump()));
}

}  // namespace

// Scheduling needs all three flags. Each of the last three cases turns off just one, so a missing
// condition shows up as 75 scheduled reminders instead of 0.
TEST(ReminderStartUp, SchedulesOnlyWhenOnboardedWithRemindersOn) {
    struct Case {
        bool onboarded;
        bool enabled;
        bool option;
        std::size_t expected;
    };
    // Defaults: 07:00 to 23:00 every 90 minutes; at 09:00 today has 10:00 … 22:00 left (9), then 11 a day.
    const Case cases[] = {
        {true, true, true, 9 + 6 * 11},
        {true, false, true, 0},
        {false, true, true, 0},
        {true, true, false, 0},  // the command line reads state without rewriting the schedule
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.onboarded << c.enabled << c.option);
        // A new core for each case keeps the schedule and the call counts from adding up.
        test::TempCore t;
        UserProfile profile;
        profile.onboardingCompleted = c.onboarded;
        profile.notificationsEnabled = c.enabled;
        storeProfile(t, profile);
        AppCore::StartUpOptions options;
        options.scheduleReminders = c.option;
        test::await(t.core->startUp(options));
        EXPECT_TRUE(t.core->initError().isEmpty());
        // The backend is set up once even when nothing is to be scheduled, and start-up never
        // clears the whole schedule.
        EXPECT_EQ(t.notifications->initializeCount(), 1);
        EXPECT_EQ(t.notifications->scheduled().size(), c.expected);
        EXPECT_EQ(t.notifications->cancelAllCount(), 0);
    }
}

TEST(ReminderStartUp, TheWindowLaysThemOutAfterAStartUpWithout) {
    // The window starts up without the reminders and lays them out after its first frame: the
    // same schedule from the loaded profile, and none where reminders are off.
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        test::TempCore t;
        UserProfile profile;
        profile.onboardingCompleted = true;
        profile.notificationsEnabled = enabled;
        profile.reminderIntervalMin = 120;
        storeProfile(t, profile);
        AppCore::StartUpOptions options;
        options.scheduleReminders = false;
        test::await(t.core->startUp(options));
        ASSERT_TRUE(t.notifications->scheduled().empty());
        test::await(t.core->scheduleProfileReminders());
        // 07:00 to 23:00 every 120 minutes: at 09:00 today has 11:00 … 21:00 left (6), then 8 a day.
        EXPECT_EQ(t.notifications->scheduled().size(), enabled ? 6u + 6 * 8 : 0u);
    }
}

TEST(ReminderStartUp, ProfileStyleAndTimesAreUsed) {
    // 06:00 is before the wake time, so the first day is a full one too.
    test::TempCore t(QDateTime(QDate(2026, 3, 5), QTime(6, 0)));
    UserProfile profile;
    profile.onboardingCompleted = true;
    profile.wakeTime = QStringLiteral("08:00");
    profile.bedTime = QStringLiteral("22:00");
    profile.reminderIntervalMin = 120;
    profile.reminderStyle = QStringLiteral("严肃");
    storeProfile(t, profile);
    test::await(t.core->startUp());
    const auto& scheduled = t.notifications->scheduled();
    // Every 120 minutes from 08:00 gives 08:00 to 20:00, 7 a day over 7 days. 22:00 would be the
    // next step, but bedtime itself is left out.
    ASSERT_EQ(scheduled.size(), 7u * 7);
    EXPECT_EQ(scheduled.at(0).when, QDateTime(QDate(2026, 3, 5), QTime(8, 0), QTimeZone("Asia/Shanghai")));
    // Ids count up from 0 in time order, so id 6 is the last reminder of the first day.
    EXPECT_EQ(scheduled.at(6).when.time(), QTime(20, 0));
    for (const auto& [id, request] : scheduled)
        EXPECT_TRUE(NotificationService::messagesForStyle(QStringLiteral("严肃")).contains(request.body));
}

TEST(ReminderStartUp, ABrokenReminderTimeIsAnInitError) {
    test::TempCore t;
    UserProfile profile;
    profile.onboardingCompleted = true;
    profile.bedTime = QStringLiteral("半夜");
    storeProfile(t, profile);
    log::Capture log;
    // The unreadable bedtime does not make the call itself fail: start-up completes, the error is
    // logged and nothing is scheduled.
    test::await(t.core->startUp());
    EXPECT_TRUE(log.contains(QStringLiteral("Init error: 提醒时间格式不正确：半夜")));
    EXPECT_TRUE(t.notifications->scheduled().empty());
    // The profile itself was loaded before the failure.
    EXPECT_TRUE(t.core->user().profile().onboardingCompleted);
}

TEST(RemindersCommand, SchedulesTheProfileAndListsTheDayInOrder) {
    // The real command on a fresh data folder, with the system clock: only the shape of each line
    // and the order can be checked, as the first day depends on the hour the test runs.
    QTemporaryDir dir;
    // Each call is a separate process on the same data folder, so the second sees only what the
    // first one stored. Standard error is shown if the exit code is not 0.
    const auto run = [&](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(TIDELO_BINARY), QStringList{QStringLiteral("--data-dir"), dir.path()} + args);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    const QString scheduled = run({QStringLiteral("reminders"), QStringLiteral("schedule")});
    EXPECT_TRUE(scheduled.contains(QStringLiteral("时间范围: 07:00 ~ 23:00\n间隔: 90分钟\n风格: 温柔")))
        << scheduled.toStdString();
    const QStringList lines = run({QStringLiteral("reminders")}).split(u'\n', Qt::SkipEmptyParts);
    // The first day adds between 0 and 11 lines depending on the hour, and six full days follow:
    // 66 to 77 lines. The lower limit also protects the access to the last 11 lines further down.
    ASSERT_GE(lines.size(), 6 * 11);
    ASSERT_LE(lines.size(), 7 * 11);
    const QStringList gentle = NotificationService::messagesForStyle(QStringLiteral("温柔"));
    // 07:00 plus steps of 90 minutes; the step after 22:00 would be 23:30, past the bedtime of
    // 23:00.
    const QStringList day = {"07:00", "08:30", "10:00", "11:30", "13:00", "14:30",
                             "16:00", "17:30", "19:00", "20:30", "22:00"};
    QString previous;
    for (const QString& line : lines) {
        const QStringList fields = line.split(u'\t');
        ASSERT_EQ(fields.size(), 5) << line.toStdString();
        EXPECT_EQ(fields[2], QStringLiteral("none"));
        EXPECT_EQ(fields[3], QStringLiteral("润汀记"));
        EXPECT_TRUE(gentle.contains(fields[4])) << line.toStdString();
        // Skipping 11 characters drops the date and the space after it and leaves the time.
        EXPECT_TRUE(day.contains(fields[1].mid(11))) << line.toStdString();
        // Strictly less, so two reminders for the same minute fail as well as a wrong order.
        EXPECT_LT(previous, fields[1]);
        previous = fields[1];
    }
    // The last six days are whole: wake-up to the last step before bedtime.
    EXPECT_TRUE(lines[lines.size() - 11].split(u'\t')[1].endsWith(QStringLiteral(" 07:00")));
    EXPECT_TRUE(lines.last().split(u'\t')[1].endsWith(QStringLiteral(" 22:00")));
}
