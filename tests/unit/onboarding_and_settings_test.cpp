/*
 * Drives the onboarding and settings controllers against a temporary core whose notification
 * backend records its calls, so a test can count permission requests, pending reminders and
 * cancels. The controllers hold edits of their own; a finish or a save writes them to the user
 * profile, and a settings save or the enabling finish also updates the reminders. That work runs
 * as coroutines, so a test awaits the run call, or spins the event loop, before looking at
 * results. Where persistence matters the profile is read again after a restart.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "features/onboarding/onboarding_controller.h"
#include "features/settings/settings_controller.h"
#include "platform/recording_notification_backend.h"
#include "services/notification_service.h"
#include "support/coro.h"
#include "support/temp_core.h"
#include "utils/log.h"
#include "support/text.h"

using namespace tidelo;

namespace {


struct Core {
    // The profile is loaded before a test builds its controller. The core member is declared last
    // in the struct but is already constructed when this body runs.
    Core() { test::await(t.core->user().loadProfile()); }
    UserProvider& user() { return t.core->user(); }
    RecordingNotificationBackend& platform() { return *t.notifications; }
    // The stored profile, as the next start would read it.
    UserProfile stored() {
        // Restarting first means only what reached storage can come back; the live profile would
        // hide a save that did not happen. The result is returned by value, so it does not refer
        // into the core.
        t.restart();
        test::await(t.core->user().loadProfile());
        return t.core->user().profile();
    }
    test::TempCore t;
};

}  // namespace

// ---- onboarding

TEST(Onboarding, FinishingUntouchedStoresTheDefaultsWithoutAskingForPermission) {
    Core c;
    OnboardingController onboarding(c.t.core->user(), c.t.core->notifications(), c.t.core->tasks());
    QSignalSpy finished(&onboarding, &OnboardingController::finished);
    // Stepping forward alone must not emit finished, even once index 3 is reached; only the finish
    // call below does.
    for (int i = 0; i < 3; ++i) onboarding.nextStep();
    EXPECT_EQ(onboarding.stepIndex(), 3);
    EXPECT_EQ(finished.count(), 0);
    onboarding.finishOnboarding();  // "稍后再说"
    EXPECT_EQ(finished.count(), 1);
    // Gives work started by the finish time to run, so the save is done before the restart and a
    // late permission request would still be counted below.
    test::spin(std::chrono::milliseconds(50));

    const UserProfile p = c.stored();
    EXPECT_EQ(p.nickname, s("用户"));
    EXPECT_EQ(p.gender, s("男"));
    EXPECT_EQ(p.activityLevel, s("久坐"));
    EXPECT_EQ(p.weight, 65.0);
    // The default goal follows from the default weight: 65 kg × 35 ml = 2275 ml.
    EXPECT_EQ(p.dailyGoalMl, 2275);
    EXPECT_EQ(p.wakeTime, s("07:00"));
    EXPECT_EQ(p.bedTime, s("23:00"));
    EXPECT_EQ(p.reminderIntervalMin, 90);
    EXPECT_EQ(p.reminderStyle, s("温柔"));
    // This flag is the stored wish for reminders, not a granted permission: it is true although
    // the backend was not asked once.
    EXPECT_TRUE(p.notificationsEnabled);
    EXPECT_TRUE(p.onboardingCompleted);
    EXPECT_FALSE(p.cachedLat.has_value());
    EXPECT_EQ(c.platform().permissionRequests(), 0);
    EXPECT_TRUE(c.platform().scheduled().empty());
}

// The goal is 35 ml per kg held within 1500 to 4000, while the subtitle shows the raw product. 40
// kg gives 1400, raised to 1500; 150 kg gives 5250, cut to 4000; 80 kg gives 2800 in both places.
TEST(Onboarding, WeightSetsTheGoalWhileTheSubtitleRecommendsTheUnclampedAmount) {
    struct Case {
        double kg;
        int goal;
        const char* subtitle;
    };
    const Case cases[] = {
        {40, 1500, "根据你的体重推荐 1400ml"},
        {150, 4000, "根据你的体重推荐 5250ml"},
        {80, 2800, "根据你的体重推荐 2800ml"},
    };
    for (const Case& c : cases) {
        OnboardingController onboarding;
        // A goal set by hand beforehand shows that a weight change replaces it; 3000 is none of
        // the expected results.
        onboarding.setGoalMl(3000);
        onboarding.setWeight(c.kg);
        EXPECT_EQ(onboarding.goalMl(), c.goal) << c.kg;
        EXPECT_EQ(onboarding.recommendationText(), s(c.subtitle)) << c.kg;
    }
}

TEST(Onboarding, IntervalChipsAndPreview) {
    OnboardingController onboarding;
    EXPECT_EQ(onboarding.previewText(), s("07:00 ~ 23:00 · 每1.5 小时一次"));
    onboarding.selectInterval(s("30 分钟"));
    EXPECT_EQ(onboarding.reminderIntervalMin(), 30);
    EXPECT_EQ(onboarding.previewText(), s("07:00 ~ 23:00 · 每30 分钟一次"));
    onboarding.selectInterval(s("3 小时"));  // not a chip: counts as two hours
    EXPECT_EQ(onboarding.reminderIntervalMin(), 120);
    // The fallback to two hours also works from minutes to label: 45 has no chip of its own, so
    // the two-hour label is shown for it.
    onboarding.setReminderIntervalMin(45);
    EXPECT_EQ(onboarding.intervalLabel(), s("2 小时"));
    onboarding.setWakeTime(s("06:05"));
    EXPECT_EQ(onboarding.buildProfile().wakeTime, s("06:05"));
}

// Surrounding spaces must reach the profile, so trimming in the setter or in buildProfile would
// break this.
TEST(Onboarding, NicknameIsKeptAsTyped) {
    OnboardingController onboarding;
    onboarding.setNickname(s(" 小汀 "));
    EXPECT_EQ(onboarding.buildProfile().nickname, s(" 小汀 "));
}

TEST(Onboarding, EnablingNotificationsSchedulesWithTheChosenPlanThenFinishes) {
    Core c;
    OnboardingController onboarding(c.t.core->user(), c.t.core->notifications(), c.t.core->tasks());
    onboarding.setWakeTime(s("08:00"));
    onboarding.setBedTime(s("10:00"));
    onboarding.selectInterval(s("1 小时"));
    QSignalSpy finished(&onboarding, &OnboardingController::finished);
    // Unlike the plain finish, this path asks for permission once and schedules before it emits
    // finished.
    test::await(onboarding.runEnableNotificationsAndFinish());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(c.platform().permissionRequests(), 1);
    // The expected count comes from the same planning function, fed with the test clock and the
    // chosen 08:00 to 10:00 window at 60 minutes.
    const auto expected = NotificationService::reminderTimes(c.t.clock->now(), QTime(8, 0), QTime(10, 0), 60);
    // With no times planned, the size comparison below would pass as zero against zero.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(c.platform().scheduled().size(), expected.size());
    EXPECT_EQ(c.user().profile().wakeTime, s("08:00"));
}

TEST(Onboarding, RefusedOrFailingNotificationsStillFinish) {
    for (const bool failing : {false, true}) {
        Core c;
        log::Capture logs;
        // Permission is refused in both passes; the second also makes the backend fail. Each pass
        // has a fresh core, so no counts or settings carry over.
        c.platform().setPermission(false);
        c.platform().setFailing(failing);
        OnboardingController onboarding(c.t.core->user(), c.t.core->notifications(), c.t.core->tasks());
        QSignalSpy finished(&onboarding, &OnboardingController::finished);
        test::await(onboarding.runEnableNotificationsAndFinish());
        EXPECT_EQ(finished.count(), 1) << failing;
        EXPECT_TRUE(c.platform().scheduled().empty());
        EXPECT_TRUE(c.user().profile().onboardingCompleted);
        // The error line must appear exactly when the backend fails. A plain refusal is an
        // ordinary answer and does not log it.
        EXPECT_EQ(logs.contains(s("Error enabling notifications: ")), failing);
    }
}

// ---- settings

TEST(Settings, WeightSliderSetsTheRecommendedGoalAndTheGoalSliderOverridesIt) {
    Core c;
    SettingsController settings(c.t.core->user(), c.t.core->notifications(), c.t.core->clock(),
                                c.t.core->tasks());
    // Same 35 ml per kg and limits as in onboarding: 70 gives 2450, 120 gives 4200 cut to 4000, 40
    // gives 1400 raised to 1500.
    const std::pair<double, int> cases[] = {{70, 2450}, {120, 4000}, {40, 1500}};
    for (const auto& [kg, goal] : cases) {
        settings.setWeight(kg);
        EXPECT_EQ(settings.goalMl(), goal) << kg;
    }
    // The link runs one way: a goal set by hand leaves the weight at the last 40 kg.
    settings.setGoalMl(3200);
    EXPECT_EQ(settings.goalMl(), 3200);
    EXPECT_EQ(settings.weight(), 40.0);
}

TEST(Settings, OutOfRangeValuesSitAtTheSliderEndsWithTheTrueBadgeAndSurviveASave) {
    Core c;
    c.user().profile().weight = 150;
    c.user().profile().dailyGoalMl = 4500;
    c.user().profile().reminderIntervalMin = 45;
    // The unusual values are stored before the controller is built, so it starts from them. None
    // can be shown as it is by a slider or an interval choice.
    test::await(c.user().saveProfile());
    SettingsController settings(c.t.core->user(), c.t.core->notifications(), c.t.core->clock(),
                                c.t.core->tasks());
    EXPECT_EQ(settings.weightSliderValue(), 120.0);
    EXPECT_EQ(settings.weightBadge(), s("150kg"));
    EXPECT_EQ(settings.goalSliderValue(), 4000.0);
    EXPECT_EQ(settings.goalBadge(), s("4500ml"));
    EXPECT_EQ(settings.intervalText(), s("2小时"));
    EXPECT_EQ(settings.infoText(), s("将在 07:00 ~ 23:00 间每2小时提醒"));

    // Editing an unrelated field makes the save write a real change. The three unusual numbers
    // must go back as they were, not as the slider ends 120 and 4000 or the displayed two hours.
    settings.setReminderStyle(s("严肃"));
    test::await(settings.runSave());
    const UserProfile p = c.stored();
    EXPECT_EQ(p.weight, 150.0);
    EXPECT_EQ(p.dailyGoalMl, 4500);
    EXPECT_EQ(p.reminderIntervalMin, 45);
    EXPECT_EQ(p.reminderStyle, s("严肃"));
}

TEST(Settings, SavingWithRemindersOnReschedulesWithTheWorkingValues) {
    Core c;
    SettingsController settings(c.t.core->user(), c.t.core->notifications(), c.t.core->clock(),
                                c.t.core->tasks());
    QSignalSpy saved(&settings, &SettingsController::saved);
    settings.setWakeTime(s("08:00"));
    settings.setBedTime(s("10:00"));
    settings.setIntervalMin(60);
    settings.setReminderStyle(s("活泼"));
    test::await(settings.runSave());
    EXPECT_EQ(saved.count(), 1);
    const auto expected = NotificationService::reminderTimes(c.t.clock->now(), QTime(8, 0), QTime(10, 0), 60);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(c.platform().scheduled().size(), expected.size());
    const auto& first = c.platform().scheduled().begin()->second;
    // A body from the chosen style's messages shows that scheduling took the edited style, not the
    // one the profile had before the save.
    EXPECT_TRUE(NotificationService::messagesForStyle(s("活泼")).contains(first.body));
    const UserProfile p = c.stored();
    EXPECT_EQ(p.wakeTime, s("08:00"));
    EXPECT_EQ(p.reminderIntervalMin, 60);
    EXPECT_FALSE(settings.hasUnsavedEdits());
}

TEST(Settings, SavingWithRemindersOffCancelsEverythingPending) {
    Core c;
    NotificationService& service = c.t.core->notifications();
    // Both kinds of reminder are pending before the save, so the empty schedule at the end proves
    // that custom ones are cancelled too, not just the regular series.
    test::await(service.scheduleReminders(s("07:00"), s("23:00"), 90));
    const QDateTime later = c.t.clock->now().addDays(1);
    test::await(service.scheduleCustomReminder(NotificationService::customReminderId(1), s("none"), later, s("吃药")));
    // Guards the test's own setup. At most 11 times fit between 07:00 and 23:00 at 90 minutes, so
    // more than 50 entries span several days.
    ASSERT_GT(c.platform().scheduled().size(), 50u);
    SettingsController settings(c.t.core->user(), c.t.core->notifications(), c.t.core->clock(),
                                c.t.core->tasks());
    settings.setRemindersOn(false);
    QSignalSpy saved(&settings, &SettingsController::saved);
    test::await(settings.runSave());
    EXPECT_TRUE(c.platform().scheduled().empty());
    EXPECT_EQ(saved.count(), 1);
    EXPECT_FALSE(c.stored().notificationsEnabled);
}

TEST(Settings, RefusedPermissionKeepsTheOldScheduleAndFailuresStillSave) {
    Core c;
    test::await(c.t.core->notifications().scheduleReminders(s("07:00"), s("23:00"), 90));
    const auto before = c.platform().scheduled().size();
    // Taken after the first scheduling, so the later comparison sees only cancels made by the
    // save.
    const int cancelsBefore = c.platform().cancelAllCount();
    c.platform().setPermission(false);
    SettingsController settings(c.t.core->user(), c.t.core->notifications(), c.t.core->clock(),
                                c.t.core->tasks());
    // A different interval makes an unwanted reschedule visible, since 30 minutes would give
    // another number of entries than 90.
    settings.setIntervalMin(30);
    QSignalSpy saved(&settings, &SettingsController::saved);
    test::await(settings.runSave());
    EXPECT_EQ(c.platform().scheduled().size(), before);
    EXPECT_EQ(c.platform().cancelAllCount(), cancelsBefore);
    EXPECT_EQ(saved.count(), 1);

    log::Capture logs;
    c.platform().setFailing(true);
    settings.setRemindersOn(false);
    test::await(settings.runSave());
    // The spy counts over both saves: one with permission refused, one with a failing backend.
    // Neither outcome may hold back the signal or the stored profile.
    EXPECT_EQ(saved.count(), 2);
    EXPECT_TRUE(logs.contains(s("Error updating notifications: ")));
    EXPECT_FALSE(c.stored().notificationsEnabled);
}

TEST(Settings, TestReminderUsesTheUnsavedStyle) {
    Core c;
    SettingsController settings(c.t.core->user(), c.t.core->notifications(), c.t.core->clock(),
                                c.t.core->tasks());
    settings.setReminderStyle(s("活泼"));
    test::await(settings.runTestNotification());
    ASSERT_EQ(c.platform().shown().size(), 1u);
    EXPECT_EQ(c.platform().shown()[0].id, NotificationService::kTestId);
    EXPECT_TRUE(NotificationService::messagesForStyle(s("活泼")).contains(c.platform().shown()[0].body));
    // The test reminder reads the working copy and saves nothing, so the profile still has the
    // default style.
    EXPECT_EQ(c.user().profile().reminderStyle, s("温柔"));
}

TEST(Settings, ATestReminderThatNoServiceShowsIsReportedNotSwallowed) {
    Core c;
    SettingsController settings(c.t.core->user(), c.t.core->notifications(), c.t.core->clock(),
                                c.t.core->tasks());
    // The same spy covers a working backend first and a failing one after, so the single emission
    // must come from the second run.
    QSignalSpy failed(&settings, &SettingsController::testNotificationFailed);
    test::await(settings.runTestNotification());
    EXPECT_EQ(failed.count(), 0);

    c.platform().setFailing(true);  // no notification server answers
    log::Capture logs;
    test::await(settings.runTestNotification());
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][0].toString(), NotificationService::kNoServiceMessage);
    EXPECT_TRUE(logs.contains(s("Error showing test notification: notification service unavailable")));
    // Any other refusal reads as a failed send.
    EXPECT_EQ(NotificationService::failureMessage(std::make_exception_ptr(NotificationError(s("refused")))),
              s("发送通知失败"));
}

TEST(Settings, VersionTapSeries) {
    struct Case {
        std::vector<int> tapSeconds;
        int opensAt;  // index of the tap that opens the debug page, -1 for none
    };
    // Five taps open the page if each gap is at most 3 whole seconds. In the second case the taps
    // at 2.9 s and 6.9 s are 4 s apart, so the tap at 6 starts a new series that reaches only
    // four; the third case adds the fifth, at index 7.
    const Case cases[] = {
        {{0, 3, 6, 9, 12}, 4},
        {{0, 1, 2, 6, 7, 8, 9}, -1},
        {{0, 1, 2, 6, 7, 8, 9, 10}, 7},
    };
    for (const Case& tc : cases) {
        Core c;
        SettingsController settings(c.t.core->user(), c.t.core->notifications(), c.t.core->clock(),
                                    c.t.core->tasks());
        QSignalSpy opened(&settings, &SettingsController::openDebugRequested);
        const QDateTime start = c.t.clock->now();
        int openedAt = -1;
        for (int i = 0; i < int(tc.tapSeconds.size()); ++i) {
            // Just under the next whole second: the fraction is dropped, so 3.9 s counts as 3.
            c.t.clock->set(start.addMSecs(tc.tapSeconds[i] * 1000LL + (i > 0 ? 900 : 0)));
            if (settings.versionTapped()) openedAt = i;
        }
        // The index keeps the last tap that returned true, and the signal count beside it shows
        // that the page was requested no more than once.
        EXPECT_EQ(openedAt, tc.opensAt);
        EXPECT_EQ(opened.count(), tc.opensAt >= 0 ? 1 : 0);
    }
}

TEST(Settings, WorkingCopyFollowsOutsideChangesOnlyWithoutUnsavedEdits) {
    Core c;
    SettingsController settings(c.t.core->user(), c.t.core->notifications(), c.t.core->clock(),
                                c.t.core->tasks());
    // The profile is changed behind the controller's back; saving it is what lets the untouched
    // working copy pick up 2600.
    c.user().profile().dailyGoalMl = 2600;  // a goal adopted on the home screen
    test::await(c.user().saveProfile());
    EXPECT_EQ(settings.goalMl(), 2600);
    EXPECT_FALSE(settings.hasUnsavedEdits());

    settings.setBedTime(s("22:00"));
    c.user().profile().dailyGoalMl = 2700;
    test::await(c.user().saveProfile());
    EXPECT_EQ(settings.goalMl(), 2600) << "an unsaved edit keeps the working copy as it is";
    EXPECT_EQ(settings.bedTime(), s("22:00"));

    settings.setBedTime(s("23:00"));  // back to what the page was filled with: nothing unsaved
    EXPECT_FALSE(settings.hasUnsavedEdits());
    // With the edit undone the copy follows again, going from 2600 to 2800 on this save.
    c.user().profile().dailyGoalMl = 2800;
    test::await(c.user().saveProfile());
    EXPECT_EQ(settings.goalMl(), 2800);
}
