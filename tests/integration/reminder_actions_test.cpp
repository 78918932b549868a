#include "services/reminder_actions.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/linux_notification_backend.h"
#include "support/coro.h"
#include "support/fake_notification_server.h"
#include "support/temp_core.h"

using namespace tidelo;
using namespace std::chrono_literals;

namespace {

// The app's reminders as the desktop shows them: the freedesktop backend on the core's store,
// over a session bus of the test's own with a fake notification server, and the buttons and
// goal check installed as the app installs them.
class ReminderButtons : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus.start()) GTEST_SKIP() << "dbus-daemon could not be started";
        serverOwner = std::make_unique<test::FakeNotificationServer>(bus);
        ASSERT_TRUE(serverOwner->start());
        LinuxNotificationBackend::Options options;
        options.deliver = true;
        options.maxWait = 20ms;  // the fake clock is moved by hand; check it often
        backend = std::make_unique<LinuxNotificationBackend>(core().database(), *t.clock, options, bus.connect());
        actions = std::make_unique<ReminderActions>(*backend, *backend, core().notifications(), core().user(),
                                                    core().prefs(), *t.clock, core().tasks());
        actions->install();
        test::await(core().notifications().init());
        test::await(core().user().loadProfile());
        test::await(backend->initialize());
    }

    AppCore& core() { return *t.core; }
    QDateTime at(int hour, int minute, int second = 0) const {
        return QDateTime(QDate(2026, 3, 5), QTime(hour, minute, second), QTimeZone("Asia/Shanghai"));
    }
    void schedule(int id, const QString& body, const QDateTime& when) {
        test::await(backend->schedule({id, QStringLiteral("润汀记"), body, when, NotificationRepeat::None}));
    }
    // Spins until `done` holds or two seconds passed.
    template <typename F>
    bool eventually(F done) {
        for (int i = 0; i < 200 && !done(); ++i) test::spin(10ms);
        return done();
    }

    test::TempCore t;  // 2026-03-05 09:00 in Shanghai
    test::PrivateSessionBus bus;
    std::unique_ptr<test::FakeNotificationServer> serverOwner;
    test::FakeNotificationServer& server() { return *serverOwner; }
    std::unique_ptr<LinuxNotificationBackend> backend;
    std::unique_ptr<ReminderActions> actions;
};

TEST_F(ReminderButtons, DrinkRecordsTheFirstPresetAndSnoozeRepeatsTheReminderInFifteenMinutes) {
    schedule(3, QStringLiteral("该喝水啦"), at(9, 0, 1));
    schedule(4, QStringLiteral("休息一下"), at(9, 0, 2));
    t.clock->set(at(9, 0, 3));
    ASSERT_TRUE(server().waitFor(2));
    const auto first = server().received()[0];
    const auto second = server().received()[1];
    EXPECT_EQ(first.actions, (QStringList{QStringLiteral("default"), QStringLiteral("打开润汀记"), QStringLiteral("drink"),
                                          QStringLiteral("喝了一杯"), QStringLiteral("snooze"), QStringLiteral("稍后提醒")}));

    server().pressButton(first.id, QStringLiteral("drink"));
    ASSERT_TRUE(eventually([&] { return core().user().todayMl() == 250; })) << core().user().todayMl();
    test::await(core().tasks().whenIdle());
    // Stored as a tap on the home tab stores it: the first preset, its name and icon.
    core().user().reloadFromStore();
    ASSERT_EQ(core().user().logs().size(), 1);
    EXPECT_EQ(core().user().logs().front().ml, 250);
    EXPECT_EQ(core().user().logs().front().description, QStringLiteral("水杯"));

    server().pressButton(second.id, QStringLiteral("snooze"));
    std::vector<PendingNotification> pending;
    ASSERT_TRUE(eventually([&] {
        pending = test::await(backend->pending());
        return !pending.empty();
    }));
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].request.id, ReminderActions::snoozeId(4));
    EXPECT_EQ(pending[0].request.body, QStringLiteral("休息一下"));
    EXPECT_EQ(pending[0].request.title, QStringLiteral("润汀记"));
    EXPECT_EQ(pending[0].nextFire, at(9, 15, 3));

    // A press on a notification that is gone from the screen, or that another program showed
    // under an id this process never got, records nothing.
    server().pressButton(first.id, QStringLiteral("drink"));
    server().pressButton(first.id + 100, QStringLiteral("drink"));
    test::spin(100ms);
    EXPECT_EQ(core().user().todayMl(), 250);

    // The snoozed reminder arrives with its buttons; a care confirmation carries none (a click on
    // it still opens the app), and a category of its own.
    test::await(backend->show(8001, QStringLiteral("润汀记 · 心连心"), QStringLiteral("已向小明发送关怀：喝水")));
    t.clock->set(at(9, 15, 4));
    ASSERT_TRUE(server().waitFor(4));
    EXPECT_EQ(server().received()[2].actions, (QStringList{QStringLiteral("default"), QStringLiteral("打开润汀记")}));
    EXPECT_EQ(server().received()[2].hints.value(QStringLiteral("category")), QStringLiteral("x-tidelo.care"));
    EXPECT_EQ(server().received()[3].body, QStringLiteral("休息一下"));
    EXPECT_EQ(server().received()[3].actions.size(), 6);
}

TEST_F(ReminderButtons, AMetGoalHoldsBackPeriodicRemindersOnlyWhileTheSettingIsOn) {
    struct Case {
        const char* name;
        std::optional<bool> setting;  // none: never stored (on by default)
        int drunkMl;
        QStringList shown;
    };
    const QStringList all{QStringLiteral("periodic"), QStringLiteral("plan"), QStringLiteral("custom")};
    const int goal = core().user().dailyGoalMl();
    // The day's total only grows down the table.
    const Case cases[] = {
        {"goal not met, setting never touched", std::nullopt, goal - 1, all},
        {"goal met, setting never touched (on)", std::nullopt, goal, {QStringLiteral("plan"), QStringLiteral("custom")}},
        {"goal met, setting off", false, goal, all},
    };
    int minute = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setting) core().prefs().setBool(ReminderActions::kSkipWhenGoalMetKey, *c.setting);
        const int missing = c.drunkMl - core().user().todayMl();
        if (missing > 0) test::await(core().user().addDrink(missing, QStringLiteral("水杯"), QStringLiteral("💧")));
        ASSERT_EQ(core().user().todayMl(), c.drunkMl);
        const std::size_t before = server().received().size();
        schedule(5, QStringLiteral("periodic"), at(10, minute));
        schedule(1001, QStringLiteral("plan"), at(10, minute));
        schedule(100200, QStringLiteral("custom"), at(10, minute));
        t.clock->set(at(10, minute, 1));
        server().waitFor(before + c.shown.size());
        test::spin(100ms);
        QStringList shown;
        for (std::size_t i = before; i < server().received().size(); ++i) shown << server().received()[i].body;
        shown.sort();
        QStringList expected = c.shown;
        expected.sort();
        EXPECT_EQ(shown, expected);
        // Held back or not, nothing stays due.
        EXPECT_TRUE(test::await(backend->pending()).empty());
        ++minute;
    }
}

}  // namespace
