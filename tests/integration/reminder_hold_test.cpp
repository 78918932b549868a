/*
 * Checks what happens to reminders that fall due while the person is away, and from when the next
 * periodic one is counted. Each scenario builds a HoldRig, walks its fake clock through the day,
 * switches presence reasons on and off, and compares what reached the fake notification server.
 * Nothing here waits for real time to make a reminder due: the clock moves first, then
 * deliverDue() looks at the schedule, then settle() lets the event loop and the tasks catch up. A
 * last table checks the wording of the "how long since" text on its own.
 */
#include "services/reminder_hold.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/linux_notification_backend.h"
#include "platform/presence_monitor.h"
#include "services/reminder_actions.h"
#include "support/coro.h"
#include "support/fake_notification_server.h"
#include "support/temp_core.h"

using namespace tidelo;
using namespace std::chrono_literals;

namespace {

const QTimeZone kShanghai("Asia/Shanghai");

// `day` is a day of March 2026 and `hhmm` needs two digits for the hour, as in "09:30"; a text
// that does not parse does not give the time meant.
QDateTime onDay(int day, const char* hhmm) {
    return QDateTime(QDate(2026, 3, day),
                     QTime::fromString(QString::fromLatin1(hhmm), QStringLiteral("HH:mm")), kShanghai);
}

// The reminders as the desktop delivers them: the freedesktop backend on the core's store, over a
// bus of the test's own with a fake notification server; the buttons, the pause and goal rules
// and the hold installed as the app installs them; presence from a fake monitor and time from the
// fake clock. Periodic reminders from 07:00 to 23:00 every 60 minutes.
struct HoldRig {
    // Members are destroyed in reverse order, so actions and hold go before the presence monitor,
    // service, backend, bus and core they were built on. Keep new members in that order.
    test::TempCore t{QDateTime(QDate(2026, 3, 5), QTime(9, 0))};
    test::PrivateSessionBus bus;
    std::unique_ptr<test::FakeNotificationServer> server;
    std::unique_ptr<LinuxNotificationBackend> backend;
    std::unique_ptr<NotificationService> notifications;
    FakePresenceMonitor presence;
    std::unique_ptr<ReminderHold> hold;
    std::unique_ptr<ReminderActions> actions;

    // False when the bus or the server does not start, and the tests skip on it. Everything after
    // that is built in order of need, and the last step lays out the schedule.
    bool start() {
        if (!bus.start()) return false;
        server = std::make_unique<test::FakeNotificationServer>(bus);
        if (!server->start()) return false;
        // Delivery is driven by walkTo(), one due moment at a time.
        backend = std::make_unique<LinuxNotificationBackend>(
            core().database(), *t.clock, LinuxNotificationBackend::Options{}, bus.connect());
        // The rig has a service of its own over the D-Bus backend, so scripts must look at
        // `notifications` and `backend`, not at core().notifications().
        notifications = std::make_unique<NotificationService>(*backend, *t.clock);
        notifications->setRestartFrom(ReminderHold::restartFromLastDrink(core().prefs()));
        test::await(notifications->init());
        test::await(core().user().loadProfile());
        // A reference, so the fields are changed in place and saveProfile() stores them. With
        // these values reminders fall on the full hour; from the 09:00 start the first is at
        // 10:00.
        UserProfile& profile = core().user().profile();
        profile.wakeTime = QStringLiteral("07:00");
        profile.bedTime = QStringLiteral("23:00");
        profile.reminderIntervalMin = 60;
        profile.onboardingCompleted = true;
        profile.notificationsEnabled = true;
        test::await(core().user().saveProfile());
        // With no release delay the reminder on return can come within the short spin of settle().
        hold = std::make_unique<ReminderHold>(presence, *backend, *notifications, core().user(),
                                              core().prefs(), *t.clock, core().tasks(),
                                              ReminderHold::Options{.releaseDelay = 0ms});
        actions = std::make_unique<ReminderActions>(*backend, *backend, *notifications, core().user(),
                                                    core().prefs(), *t.clock, core().tasks());
        actions->setHold(hold.get());
        actions->install();
        hold->start();
        test::await(hold->relayout());
        return true;
    }

    AppCore& core() { return *t.core; }

    // Moves the clock to `target`, stopping a second after each reminder that falls due on the way
    // (one due at `target` itself stays due) so the delivery sees each one as it comes.
    void walkTo(const QDateTime& target) {
        // Takes the first match and stops, so it counts on pending() listing the soonest first.
        // From 10:00 to 12:30 the clock stops at 11:00:01 and 12:00:01. The strict comparison with
        // now() leaves out the reminder just passed, so every round moves on and the loop ends.
        for (;;) {
            std::optional<QDateTime> next;
            for (const auto& item : test::await(backend->pending())) {
                if (item.nextFire > t.clock->now() && item.nextFire < target) {
                    next = item.nextFire;
                    break;
                }
            }
            if (!next) break;
            t.clock->set(next->addSecs(1));
            test::await(backend->deliverDue());
        }
        // The extra second after a reminder can already carry the clock past `target`; it is never
        // set back.
        if (target > t.clock->now()) t.clock->set(target);
        settle();
    }
    // What was shown before this does not count in shown().
    void mark() { marked = server->received().size(); }
    // An index into the server's list; at 0, everything since the start counts.
    std::size_t marked = 0;
    // Lets the release timer, the hold's tasks and the bus calls run.
    void settle() {
        // The order matters: whenIdle() can only wait for tasks that have begun, so the first spin
        // lets timers and signals start them, and the second lets what they sent reach the server.
        test::spin(20ms);
        test::await(core().tasks().whenIdle());
        test::spin(20ms);
    }
    // Settles after each change, so a script that calls this twice has the first change handled
    // before the second.
    void set(PauseReason reason, bool on) {
        presence.set(reason, on);
        settle();
    }
    QStringList shown() const {
        QStringList bodies;
        for (std::size_t i = marked; i < server->received().size(); ++i) {
            const auto& n = server->received()[i];
            // Periodic texts come from a list, so a marker stands for whichever was picked. This
            // relies on the profile's style being the one named here, which start() leaves as it
            // was.
            const bool grid = NotificationService::messagesForStyle(QStringLiteral("温柔")).contains(n.body);
            bodies << (grid ? QStringLiteral("<grid>") : n.body);
        }
        return bodies;
    }
    // Empty when no periodic reminder is scheduled; compared with a time, that fails the check
    // instead of crashing.
    std::optional<QDateTime> nextPeriodic() {
        for (const auto& item : test::await(backend->pending()))
            if (ReminderActions::isPeriodic(item.request.id)) return item.nextFire;
        return std::nullopt;
    }
};

using Script = std::function<void(HoldRig&)>;

TEST(ReminderHold, RemindersWaitForThePersonAndOneComesOnTheirReturn) {
    struct Case {
        const char* name;
        Script script;
        QStringList shown;  // bodies in order; "<grid>" for a periodic reminder's own text
    };
    const Case cases[] = {
        {"locked 10:00-12:30: nothing while locked, one saying how long at unlock",
         [](HoldRig& r) {
             // The 10:00 reminder is due but not yet delivered when the lock comes, because
             // walkTo() leaves one at its target alone. It is held with those of 11:00 and 12:00,
             // which makes three.
             r.walkTo(onDay(5, "10:00"));
             r.set(PauseReason::locked, true);
             r.walkTo(onDay(5, "12:30"));
             EXPECT_EQ(r.hold->heldCount(), 3);
             EXPECT_TRUE(r.server->received().empty());
             r.set(PauseReason::locked, false);
         },
         {QStringLiteral("已经 2.5 小时没喝水了，先来一杯吧")}},
        {"the time is counted from the last drink when there was one",
         [](HoldRig& r) {
             // From the drink at 09:30 to the return at 11:35 is 125 minutes, told as 2 hours.
             // Counting from the 10:00 reminder would give 95 minutes.
             r.walkTo(onDay(5, "09:30"));
             test::await(r.core().user().addDrink(200, QStringLiteral("水杯"), QStringLiteral("💧")));
             r.walkTo(onDay(5, "10:00"));
             r.set(PauseReason::idle, true);
             r.walkTo(onDay(5, "11:35"));
             r.set(PauseReason::idle, false);
         },
         {QStringLiteral("已经 2 小时没喝水了，先来一杯吧")}},
        {"asleep overnight: nothing from yesterday on waking, the grid goes on",
         [](HoldRig& r) {
             // mark() sets aside the day's reminders from 10:00 to 21:00. Sleep lasts from 21:30
             // to 06:30, the 9 hours reported below, and the one text expected is the 07:00
             // reminder.
             r.walkTo(onDay(5, "21:30"));
             r.mark();
             r.set(PauseReason::asleep, true);
             r.walkTo(onDay(6, "06:30"));
             r.set(PauseReason::asleep, false);
             r.presence.reportSleepEnded(9 * 3600);
             r.settle();
             EXPECT_TRUE(r.shown().empty());
             r.walkTo(onDay(6, "07:30"));
         },
         {QStringLiteral("<grid>")}},
        {"slept through three reminders, found late after the wake-up: one comes, not three",
         [](HoldRig& r) {
             r.walkTo(onDay(5, "09:59"));
             r.set(PauseReason::asleep, true);
             // The process was frozen: the next look at the schedule comes long after.
             r.t.clock->set(onDay(5, "12:30"));
             // Sleep is over before the schedule is looked at, so at delivery no pause reason is
             // set. The reported 9000 seconds reach back from 12:30 to 10:00, covering the
             // reminders of 10:00, 11:00 and 12:00.
             r.set(PauseReason::asleep, false);
             r.presence.reportSleepEnded(9000);
             test::await(r.backend->deliverDue());
             r.settle();
         },
         {QStringLiteral("已经 2.5 小时没喝水了，先来一杯吧")}},
        {"suspended with nobody saying so (the wall clock jumped): one reminder, not three",
         [](HoldRig& r) {
             // No presence change is reported here: the jump from 09:59 to 12:30 is the only sign,
             // seen by a hold that has been running since 09:00.
             r.walkTo(onDay(5, "09:59"));
             r.t.clock->set(onDay(5, "12:30"));
             test::await(r.backend->deliverDue());
             r.settle();
         },
         {QStringLiteral("已经 2.5 小时没喝水了，先来一杯吧")}},
        {"a start long after the last reminders (no sleep seen): nothing brought back",
         [](HoldRig& r) {
             r.t.clock->set(onDay(5, "12:30"));
             // Starting the hold after the jump is what sets this case apart from the one before:
             // the reminders of 10:00 to 12:00 are older than this start and are dropped.
             r.hold->start();  // the app starts now, on the schedule an earlier run laid out
             test::await(r.backend->deliverDue());
             r.settle();
         },
         {}},
        {"busy with a plan slot due: the plan's text on return, not the later periodic one",
         [](HoldRig& r) {
             r.walkTo(onDay(5, "11:20"));
             r.mark();
             r.set(PauseReason::fullScreen, true);
             test::await(r.backend->schedule({1001, NotificationService::kCustomTitle,
                                              QStringLiteral("午饭前喝一杯水"), onDay(5, "11:30"),
                                              NotificationRepeat::None}));
             r.walkTo(onDay(5, "12:10"));
             // Do Not Disturb goes on before full screen goes off, so there is no moment without a
             // reason and nothing is released in between. By then the 11:30 plan and the 12:00
             // periodic reminder have both come due.
             r.set(PauseReason::doNotDisturb, true);
             r.set(PauseReason::fullScreen, false);
             EXPECT_TRUE(r.shown().empty()) << "still in Do Not Disturb";
             r.set(PauseReason::doNotDisturb, false);
         },
         {QStringLiteral("午饭前喝一杯水")}},
        {"goal met while away: nothing on return",
         [](HoldRig& r) {
             r.walkTo(onDay(5, "10:00"));
             r.set(PauseReason::locked, true);
             r.walkTo(onDay(5, "11:30"));
             // Drinks the whole daily goal while the screen is locked, so the goal is met by the
             // time of the unlock, after reminders were already held.
             test::await(r.core().user().addDrink(r.core().user().dailyGoalMl(), QStringLiteral("水杯"),
                                                  QStringLiteral("💧")));
             r.walkTo(onDay(5, "12:30"));
             r.set(PauseReason::locked, false);
         },
         {}},
        {"paused from the tray: nothing is held, nothing comes on return",
         [](HoldRig& r) {
             // The pause until 13:00 outlasts the whole script. The count is checked before the
             // unlock, to show that nothing was gathered, not merely that nothing came out.
             r.core().prefs().setInt(ReminderActions::kPausedUntilKey, onDay(5, "13:00").toMSecsSinceEpoch());
             r.set(PauseReason::locked, true);
             r.walkTo(onDay(5, "12:30"));
             EXPECT_EQ(r.hold->heldCount(), 0);
             r.set(PauseReason::locked, false);
         },
         {}},
        {"\"离开时暂停提醒\" off: the locked screen gets its reminders as before, none on return",
         [](HoldRig& r) {
             r.core().prefs().setBool(ReminderHold::kPauseWhenAwayKey, false);
             r.set(PauseReason::locked, true);
             r.walkTo(onDay(5, "11:30"));
             r.set(PauseReason::locked, false);
         },
         {QStringLiteral("<grid>"), QStringLiteral("<grid>")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so clock, store and server start afresh and no script inherits
        // another's reminders or settings.
        HoldRig rig;
        if (!rig.start()) GTEST_SKIP() << "dbus-daemon could not be started";
        c.script(rig);
        rig.settle();
        EXPECT_EQ(rig.shown(), c.shown);
        EXPECT_EQ(rig.hold->heldCount(), 0);
        // Exactly one reminder on return, under the return id with the reminder buttons.
        if (!c.shown.isEmpty() && c.shown.back() != QStringLiteral("<grid>")) {
            EXPECT_TRUE(rig.server->received().back().actions.contains(QStringLiteral("喝了一杯")));
        }
    }
}

TEST(ReminderHold, RestartAfterDrinkCountsTheNextReminderFromTheLastDrinkOfAnyProcess) {
    HoldRig rig;
    if (!rig.start()) GTEST_SKIP() << "dbus-daemon could not be started";
    // Off (the default): the fixed grid.
    rig.walkTo(onDay(5, "10:10"));
    // Leaves the 10:00 reminder out of shown(), so the last check sees only what comes after the
    // drink at 10:10.
    rig.mark();
    test::await(rig.core().user().addDrink(200, QStringLiteral("水杯"), QStringLiteral("💧")));
    rig.settle();
    EXPECT_EQ(rig.nextPeriodic(), onDay(5, "11:00"));

    rig.core().prefs().setBool(ReminderHold::kRestartAfterDrinkKey, true);
    // Lays the schedule out again under the new setting: 10:10 plus the 60-minute interval is
    // 11:10.
    test::await(rig.hold->relayout());
    EXPECT_EQ(rig.nextPeriodic(), onDay(5, "11:10"));

    // A drink the command line records (another process on the same store) moves it once the app
    // reads the store again.
    auto otherClock = std::make_shared<FakeClock>(onDay(5, "10:40"), kShanghai);
    {
        // A second core on the same data folder plays the other process. It has its own clock at
        // 10:40 and a recording backend, so it shows nothing on the rig's server.
        AppCore other(
            AppCoreOptions{.dataDir = rig.t.dir.path(),
                           .clock = otherClock,
                           .secureStore = std::make_shared<MemorySecureStore>(),
                           .logToFile = false,
                           .notificationBackend = std::make_shared<RecordingNotificationBackend>(*otherClock),
                           .positionSource = [] { return nullptr; },
                           .weatherOrigins = WeatherService::Origins{QStringLiteral("http://127.0.0.1:1"),
                                                                     QStringLiteral("http://127.0.0.1:1"),
                                                                     QStringLiteral("http://127.0.0.1:1")},
                           .weatherOnProfileLoad = false,
                           .syncOnProfileLoad = false});
        test::await(other.user().loadProfile());
        test::await(other.user().addDrink(150, QStringLiteral("茶"), QStringLiteral("🍵")));
        test::await(other.tasks().whenIdle());
    }
    // Brings the rig's clock past the other core's 10:40 drink before the store is read again, so
    // that drink lies in the past.
    rig.walkTo(onDay(5, "10:41"));
    EXPECT_EQ(rig.nextPeriodic(), onDay(5, "11:10")) << "not before the app reads the store";
    rig.core().user().reloadFromStore();
    rig.settle();
    // Counted from the drink the other core stored: 10:40 plus 60 minutes.
    EXPECT_EQ(rig.nextPeriodic(), onDay(5, "11:40"));
    rig.walkTo(onDay(5, "11:41"));
    // Just one reminder between 10:10 and 11:41: the earlier places at 11:00 and 11:10 were
    // replaced, not kept beside the new one.
    EXPECT_EQ(rig.shown(), QStringList{QStringLiteral("<grid>")});
}

TEST(ReminderHold, PeriodicTextSaysHowLongItHasBeen) {
    // The edges of the wording: 0 is raised to 1 minute, 60 is where hours begin, 150 keeps its
    // half hour, and 850 minutes (14 hours 10) is told as 14 hours.
    const std::pair<qint64, const char*> cases[] = {
        {0, "已经 1 分钟没喝水了，先来一杯吧"},     {40, "已经 40 分钟没喝水了，先来一杯吧"},
        {60, "已经 1 小时没喝水了，先来一杯吧"},    {120, "已经 2 小时没喝水了，先来一杯吧"},
        {150, "已经 2.5 小时没喝水了，先来一杯吧"}, {14 * 60 + 10, "已经 14 小时没喝水了，先来一杯吧"},
    };
    for (const auto& [minutes, text] : cases)
        EXPECT_EQ(ReminderHold::sinceText(minutes), QString::fromUtf8(text));
}

}  // namespace
