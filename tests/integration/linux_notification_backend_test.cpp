#include "platform/linux_notification_backend.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "platform/clock.h"
#include "services/notification_service.h"
#include "storage/database.h"
#include "support/coro.h"
#include "support/fake_notification_server.h"
#include "utils/log.h"

using namespace tidelo;
using namespace std::chrono_literals;

namespace {

const QTimeZone kBackendZone("Asia/Shanghai");

// The Linux backend on a temporary database, talking over a real session bus daemon of the test's
// own. Each app() is one run of the app: a fresh database connection and backend on the same file.
class LinuxNotifications : public ::testing::Test {
protected:
    struct App {
        std::unique_ptr<Database> db;
        std::unique_ptr<LinuxNotificationBackend> backend;
        std::unique_ptr<NotificationService> service;
    };

    void SetUp() override {
        if (!bus.start()) GTEST_SKIP() << "dbus-daemon could not be started";
    }

    App app(bool deliver = true) {
        App a;
        a.db = std::make_unique<Database>(dir.filePath(QStringLiteral("tidelo.db")));
        LinuxNotificationBackend::Options options;
        options.deliver = deliver;
        options.maxWait = 20ms;  // the fake clock is moved by hand; check it often
        a.backend = std::make_unique<LinuxNotificationBackend>(*a.db, clock, options, bus.connect());
        a.service = std::make_unique<NotificationService>(*a.backend, clock);
        test::await(a.service->init());
        return a;
    }

    QDateTime at(int day, int hour, int minute, int second = 0) const {
        return QDateTime(QDate(2026, 3, day), QTime(hour, minute, second), kBackendZone);
    }

    test::PrivateSessionBus bus;
    QTemporaryDir dir;
    FakeClock clock{QDateTime(QDate(2026, 3, 5), QTime(12, 30)), kBackendZone};
};

}  // namespace

TEST_F(LinuxNotifications, DueReminderArrivesOverTheSessionBus) {
    test::FakeNotificationServer server(bus);
    ASSERT_TRUE(server.start());
    App a = app();
    EXPECT_TRUE(test::await(a.service->requestPermission()));
    test::await(a.service->scheduleReminders(QStringLiteral("08:00"), QStringLiteral("22:00"), 60));
    ASSERT_EQ(test::await(a.service->pending()).size(), 93u);

    test::spin(60ms);  // nothing is due yet
    EXPECT_TRUE(server.received().empty());

    clock.set(at(5, 13, 0, 5));
    ASSERT_TRUE(server.waitFor(1));
    test::spin(60ms);
    ASSERT_EQ(server.received().size(), 1u);  // exactly once, though the timer keeps checking
    const auto& n = server.received()[0];
    EXPECT_EQ(n.summary, QStringLiteral("润汀记"));
    EXPECT_TRUE(NotificationService::messagesForStyle(QStringLiteral("温柔")).contains(n.body))
        << n.body.toStdString();
    EXPECT_EQ(n.appName, QStringLiteral("润汀记"));
    EXPECT_EQ(n.replacesId, 0u);
    EXPECT_EQ(n.expireTimeout, -1);
    // The app's icon, the entry that ties it to the app, and a click on it that opens the app.
    EXPECT_EQ(n.appIcon, QStringLiteral("tidelo"));
    EXPECT_EQ(n.actions, (QStringList{QStringLiteral("default"), QStringLiteral("打开润汀记")}));
    EXPECT_EQ(n.hints.value(QStringLiteral("desktop-entry")), QStringLiteral("tidelo"));
    EXPECT_EQ(n.hints.value(QStringLiteral("category")), QStringLiteral("x-tidelo.reminder"));
    // A byte on the wire, as the protocol has it; servers ignore an urgency of another type.
    EXPECT_EQ(n.hints.value(QStringLiteral("urgency")).metaType(), QMetaType::fromType<uchar>());
    EXPECT_EQ(n.hints.value(QStringLiteral("urgency")).toInt(), 1);

    const auto pending = test::await(a.service->pending());
    ASSERT_EQ(pending.size(), 92u);
    EXPECT_EQ(pending.front().request.id, 1);
    EXPECT_EQ(pending.front().nextFire, at(5, 14, 0));
}

TEST_F(LinuxNotifications, ImmediateNotificationsReplaceTheirPredecessorOnScreen) {
    test::FakeNotificationServer server(bus);
    ASSERT_TRUE(server.start());
    App a = app(false);
    test::await(a.service->showTestNotification(QStringLiteral("活泼")));
    test::await(a.service->showTestNotification(QStringLiteral("严肃")));
    test::await(a.service->showCareNotification(QStringLiteral("小明"), QStringLiteral("记得喝水")));
    ASSERT_EQ(server.received().size(), 3u);
    EXPECT_EQ(server.received()[0].replacesId, 0u);
    EXPECT_TRUE(
        NotificationService::messagesForStyle(QStringLiteral("活泼")).contains(server.received()[0].body));
    EXPECT_EQ(server.received()[1].replacesId, server.received()[0].id);  // the same id 9999
    EXPECT_TRUE(
        NotificationService::messagesForStyle(QStringLiteral("严肃")).contains(server.received()[1].body));
    EXPECT_EQ(server.received()[2].replacesId, 0u);
    EXPECT_EQ(server.received()[2].summary, QStringLiteral("润汀记 · 心连心"));
    EXPECT_EQ(server.received()[2].body, QStringLiteral("已向小明发送关怀：记得喝水"));
}

TEST_F(LinuxNotifications, WithoutAServerPermissionIsRefusedAndShowingFails) {
    App a = app(false);
    EXPECT_FALSE(test::await(a.service->requestPermission()));
    try {
        test::await(a.service->showTestNotification(QStringLiteral("温柔")));
        ADD_FAILURE() << "shown without a server";
    } catch (const NotificationError& e) {
        // Told apart from a refusal, so the user can be told that nothing answered.
        EXPECT_EQ(e.kind(), NotificationError::Kind::noService) << e.what();
        EXPECT_EQ(NotificationService::failureMessage(std::current_exception()),
                  NotificationService::kNoServiceMessage);
    }
    // A one-time notification that is not ahead of now is refused; scheduling still works offline.
    EXPECT_THROW(test::await(a.backend->schedule({7, "t", "b", clock.now(), NotificationRepeat::None})),
                 NotificationError);
    test::await(
        a.service->scheduleCustomReminder(100001, QStringLiteral("none"), at(5, 18, 0), QStringLiteral("x")));
    EXPECT_EQ(test::await(a.service->pending()).size(), 1u);
}

TEST_F(LinuxNotifications, MissedRemindersAreNotFiredLateAndRepeatsResume) {
    test::FakeNotificationServer server(bus);
    ASSERT_TRUE(server.start());
    {
        App a = app();
        test::await(a.service->scheduleCustomReminder(100001, QStringLiteral("none"), at(5, 13, 0),
                                                      QStringLiteral("一次")));
        test::await(a.service->scheduleCustomReminder(100002, QStringLiteral("daily"), at(5, 13, 30),
                                                      QStringLiteral("每天")));
        test::await(a.service->scheduleCustomReminder(100003, QStringLiteral("none"), at(6, 9, 0),
                                                      QStringLiteral("明天")));
        // The same id again replaces the earlier request.
        test::await(a.service->scheduleCustomReminder(100003, QStringLiteral("none"), at(6, 10, 0),
                                                      QStringLiteral("明天十点")));
    }  // the app quits

    // Three hours later it starts again: the schedule survived, but nothing missed is shown.
    clock.set(at(5, 16, 0));
    log::Capture log;
    App a = app();
    test::spin(80ms);
    EXPECT_TRUE(server.received().empty());
    EXPECT_TRUE(log.contains(QStringLiteral("skipped missed notification 100001")));
    EXPECT_TRUE(log.contains(QStringLiteral("skipped missed notification 100002")));
    auto pending = test::await(a.service->pending());
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].request.id, 100003);
    EXPECT_EQ(pending[0].request.body, QStringLiteral("明天十点"));
    EXPECT_EQ(pending[1].request.id, 100002);  // the daily one waits for tomorrow 13:30
    EXPECT_EQ(pending[1].request.repeat, NotificationRepeat::Daily);
    EXPECT_EQ(pending[1].nextFire, at(6, 13, 30));

    // The machine sleeps through 10:00 and wakes at 13:30:40: the clock, not the timer, decides.
    clock.set(at(6, 13, 30, 40));
    ASSERT_TRUE(server.waitFor(1));
    test::spin(60ms);
    ASSERT_EQ(server.received().size(), 1u);
    EXPECT_EQ(server.received()[0].summary, QStringLiteral("润汀记 · 自定义提醒"));
    EXPECT_EQ(server.received()[0].body, QStringLiteral("每天"));
    pending = test::await(a.service->pending());
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].nextFire, at(7, 13, 30));
}

// A restart lays the periodic reminders out again; the assistant's reminder set in the last run
// is still there afterwards, and only periodic ones the new layout lacks are gone.
TEST_F(LinuxNotifications, ARestartKeepsTheAssistantsRemindersWhileThePeriodicOnesAreLaidOutAgain) {
    {
        App a = app(false);
        test::await(a.service->scheduleReminders(QStringLiteral("08:00"), QStringLiteral("22:00"), 60));
        test::await(a.service->scheduleCustomReminder(100001, QStringLiteral("daily"), at(5, 15, 10),
                                                      QStringLiteral("吃药")));
    }
    App a = app(false);
    test::await(a.service->scheduleReminders(QStringLiteral("08:00"), QStringLiteral("22:00"), 240));
    const auto pending = test::await(a.service->pending());
    std::vector<int> ids;
    for (const auto& notification : pending) ids.push_back(notification.request.id);
    std::sort(ids.begin(), ids.end());
    // 16:00 and 20:00 left today, then 08:00, 12:00, 16:00, 20:00 on six more days.
    std::vector<int> expected;
    for (int id = 0; id < 2 + 6 * 4; ++id) expected.push_back(id);
    expected.push_back(100001);
    EXPECT_EQ(ids, expected);
}

TEST_F(LinuxNotifications, EachDueNotificationIsShownByOnlyOneProcess) {
    test::FakeNotificationServer server(bus);
    ASSERT_TRUE(server.start());
    // The app and a command on the same data folder, each with its own connection.
    App first = app(false);
    App second = app(false);
    test::await(first.service->scheduleCustomReminder(100001, QStringLiteral("daily"), at(5, 13, 0),
                                                      QStringLiteral("每天")));
    clock.set(at(5, 13, 0, 1));
    EXPECT_EQ(test::await(second.backend->deliverDue()), 1);
    EXPECT_EQ(test::await(first.backend->deliverDue()), 0);
    EXPECT_EQ(server.received().size(), 1u);
}

TEST_F(LinuxNotifications, DailyReminderKeepsItsLocalTimeAcrossDaylightSaving) {
    test::FakeNotificationServer server(bus);
    ASSERT_TRUE(server.start());
    const QTimeZone berlin("Europe/Berlin");
    clock.setTimeZone(berlin);
    clock.set(QDateTime(QDate(2026, 3, 28), QTime(8, 0), berlin));
    App a = app(false);
    test::await(a.service->scheduleCustomReminder(100001, QStringLiteral("daily"),
                                                  QDateTime(QDate(2026, 3, 28), QTime(9, 0), berlin),
                                                  QStringLiteral("早上好")));
    clock.set(QDateTime(QDate(2026, 3, 28), QTime(9, 0), berlin));
    EXPECT_EQ(test::await(a.backend->deliverDue()), 1);
    // Not yet at 08:59 summer time, 22 h 59 min later; due at 09:00, 23 hours after the last one.
    clock.set(QDateTime(QDate(2026, 3, 29), QTime(8, 59), berlin));
    EXPECT_EQ(test::await(a.backend->deliverDue()), 0);
    clock.set(QDateTime(QDate(2026, 3, 29), QTime(9, 0), berlin));
    EXPECT_EQ(test::await(a.backend->deliverDue()), 1);
    EXPECT_EQ(server.received().size(), 2u);
}
