/*
 * Drives NotificationService through a recording backend and a fake clock, so schedules can be
 * checked as data with exact local times. scheduleReminders lays out a rolling seven days of
 * periodic requests under ids 0 to 999, while custom, plan and care notifications use other ids
 * that a new layout must leave alone. The tests follow that split through layout, cancelling and
 * repeats, and run in Shanghai and in Berlin, whose daylight saving changes show whether days are
 * counted by calendar or by hours. The last test reaches the same backend through the whole core.
 */
#include "services/notification_service.h"

#include <gtest/gtest.h>

#include <QSet>
#include <map>

#include "platform/recording_notification_backend.h"
#include "support/coro.h"
#include "support/temp_core.h"
#include "utils/errors.h"
#include "utils/log.h"

using namespace tidelo;

namespace {

const QTimeZone kServiceZone("Asia/Shanghai");
const QTimeZone kBerlin("Europe/Berlin");

// A service over a recording backend, with a fake clock in the given zone.
struct NotificationFixture {
    // Only the date and time of `start` are used; they are given `zone` anew, so callers can pass
    // a QDateTime without a zone. The service gets the backend and the clock, and the backend gets
    // the clock, so the members must stay declared in the order clock, backend, service.
    explicit NotificationFixture(QDateTime start, QTimeZone zone = kServiceZone)
        : clock(QDateTime(start.date(), start.time(), zone), zone), backend(clock), service(backend, clock) {
        test::await(service.init());
    }
    // Scheduled requests in id order (the map's order).
    std::vector<NotificationRequest> requests() const {
        std::vector<NotificationRequest> result;
        for (const auto& [id, request] : backend.scheduled()) result.push_back(request);
        return result;
    }
    // Local "HH:mm" times of the reminders laid out for each date.
    std::map<QDate, QStringList> timesByDate() const {
        std::map<QDate, QStringList> result;
        for (const auto& r : requests()) {
            // Converted before the date is taken, because the same instant can fall on different
            // dates in different zones.
            const QDateTime local = r.when.toTimeZone(clock.timeZone());
            result[local.date()].append(local.toString(QStringLiteral("HH:mm")));
        }
        return result;
    }
    FakeClock clock;
    RecordingNotificationBackend backend;
    NotificationService service;
};

// Gives the expected times from `from` to `to`, both included, so a caller passes the last
// reminder and not the bedtime. The step after `to` has to fall before midnight, because QTime
// wraps around to 00:00 and would compare as earlier again.
QStringList steps(const QString& from, const QString& to, int minutes) {
    QStringList result;
    const QTime end = QTime::fromString(to, QStringLiteral("HH:mm"));
    for (QTime t = QTime::fromString(from, QStringLiteral("HH:mm")); t <= end; t = t.addSecs(minutes * 60))
        result.append(t.toString(QStringLiteral("HH:mm")));
    return result;
}

}  // namespace

TEST(NotificationService, LaysOutSevenDaysFromWakeUpToTheLastStepBeforeBedtime) {
    NotificationFixture f(QDateTime(QDate(2026, 3, 5), QTime(12, 30)));
    test::await(f.service.scheduleReminders(QStringLiteral("08:00"), QStringLiteral("22:00"), 60));

    const auto requests = f.requests();
    // Nine reminders are left today (13:00 to 21:00) and six full days have 14 each (08:00 to
    // 21:00): 9 + 6 × 14 = 93. The ids therefore run from 0 to 92.
    ASSERT_EQ(requests.size(), 93u);
    for (int i = 0; i < 93; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i].id, i);  // 0–92, in time order
        EXPECT_EQ(requests[i].title, QStringLiteral("润汀记"));
        EXPECT_EQ(requests[i].repeat, NotificationRepeat::None);
        if (i > 0) {
            EXPECT_LT(requests[i - 1].when, requests[i].when);
        }
    }
    const auto byDate = f.timesByDate();
    ASSERT_EQ(byDate.size(), 7u);
    EXPECT_EQ(byDate.at(QDate(2026, 3, 5)), steps("13:00", "21:00", 60));  // today's past steps skipped
    for (int d = 1; d <= 6; ++d) EXPECT_EQ(byDate.at(QDate(2026, 3, 5 + d)), steps("08:00", "21:00", 60));
    EXPECT_EQ(requests.front().when, QDateTime(QDate(2026, 3, 5), QTime(13, 0), kServiceZone));
    EXPECT_EQ(requests.back().when, QDateTime(QDate(2026, 3, 11), QTime(21, 0), kServiceZone));
    // Laying out must not go through the backend's cancel-all, which would also take the reminders
    // outside the periodic range.
    EXPECT_EQ(f.backend.cancelAllCount(), 0);
}

// Laying the periodic reminders out again (every start, every settings save) replaces only them:
// a custom reminder from the assistant, the plan's and a care notice outlive it, and periodic ones
// the new layout no longer has are gone.
TEST(NotificationService, NewPeriodicRemindersLeaveTheUsersOwnAlone) {
    NotificationFixture f(QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
    // The 30-minute layout is much denser than the 120-minute one that follows, so it uses many
    // ids the second layout does not overwrite. They disappear only if the old periodic range is
    // cancelled first.
    test::await(f.service.scheduleReminders(QStringLiteral("08:00"), QStringLiteral("22:00"), 30));
    const QDateTime later = f.clock.now().addSecs(3600);
    for (const int id : {1003, 8123, 100123})
        test::await(f.service.scheduleCustomReminder(id, QStringLiteral("none"), later, QStringLiteral("吃药")));

    test::await(f.service.scheduleReminders(QStringLiteral("08:00"), QStringLiteral("22:00"), 120));
    int periodic = 0;
    for (const auto& [id, request] : f.backend.scheduled()) {
        // Periodic ids lie below the plan range, so this comparison counts them without the three
        // added by hand.
        if (id < NotificationService::kPlanFirstId) ++periodic;
    }
    EXPECT_EQ(periodic, 6 + 6 * 7);  // 10:00 … 20:00 left today, 08:00 … 20:00 on six more days
    for (const int id : {1003, 8123, 100123}) EXPECT_TRUE(f.backend.scheduled().count(id)) << id;
}

TEST(NotificationService, BedtimeItselfIsNeverAReminder) {
    struct Case {
        const char* wake;
        const char* bed;
        int interval;
        QStringList perDay;
    };
    // In the first case a step lands exactly on 22:00 and must be left out. In the second the step
    // after 22:00 would be 23:30, beyond the 23:00 bedtime, so the last reminder is a full hour
    // before it.
    const Case cases[] = {
        {"08:00", "22:00", 120, steps("08:00", "20:00", 120)},  // 7 a day, no 22:00
        {"07:00", "23:00", 90, steps("07:00", "22:00", 90)},    // 11 a day, last 22:00
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        // Starting before either wake-up time keeps today complete, so all seven dates can be
        // compared with the same list.
        NotificationFixture f(QDateTime(QDate(2026, 3, 5), QTime(6, 0)));
        test::await(
            f.service.scheduleReminders(QString::fromLatin1(c.wake), QString::fromLatin1(c.bed), c.interval));
        const auto byDate = f.timesByDate();
        ASSERT_EQ(byDate.size(), 7u);
        for (const auto& [date, times] : byDate)
            EXPECT_EQ(times, c.perDay) << date.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(f.backend.scheduled().size(), std::size_t(7 * c.perDay.size()));
    }
}

TEST(NotificationService, BedtimeAtOrBeforeWakeUpFallsOnTheNextDay) {
    // A night shift: 22:00 to 06:00. At 02:00 last night's window is still running.
    NotificationFixture f(QDateTime(QDate(2026, 3, 5), QTime(2, 0)));
    test::await(f.service.scheduleReminders(QStringLiteral("22:00"), QStringLiteral("06:00"), 120));
    const auto requests = f.requests();
    // Each window holds 22:00, 00:00, 02:00 and 04:00, with 06:00 excluded as the bedtime. From
    // the window that began on 4 March only 04:00 is left, since 02:00 is the present moment and
    // no longer counts. Seven more windows start on 5 to 11 March, which gives 1 + 7 × 4 = 29, and
    // the last one ends on the morning of the 12th.
    ASSERT_EQ(requests.size(), 1u + 7 * 4);
    EXPECT_EQ(requests[0].when, QDateTime(QDate(2026, 3, 5), QTime(4, 0), kServiceZone));
    EXPECT_EQ(requests[1].when, QDateTime(QDate(2026, 3, 5), QTime(22, 0), kServiceZone));
    EXPECT_EQ(requests[4].when, QDateTime(QDate(2026, 3, 6), QTime(4, 0), kServiceZone));  // 22, 0, 2, 4
    EXPECT_EQ(requests.back().when, QDateTime(QDate(2026, 3, 12), QTime(4, 0), kServiceZone));

    // Equal times: a window of a whole day.
    test::await(f.service.scheduleReminders(QStringLiteral("08:00"), QStringLiteral("08:00"), 360));
    // A window starting at 08:00 with six-hour steps gives 08:00, 14:00, 20:00 and 02:00 on the
    // next date. The 02:00 found on 6 March therefore belongs to the window opened on the 5th.
    EXPECT_EQ(f.timesByDate().at(QDate(2026, 3, 6)), (QStringList{"02:00", "08:00", "14:00", "20:00"}));
}

TEST(NotificationService, IntervalOfZeroOrLessSchedulesNothingAndSaysWhy) {
    for (const int interval : {0, -30}) {
        NotificationFixture f(QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
        // Placed directly in the backend under a periodic id, so the empty schedule below shows
        // that the old reminders are cleared even when no new ones can be laid out.
        test::await(
            f.backend.schedule({5, "old", "old", f.clock.now().addSecs(600), NotificationRepeat::None}));
        log::Capture log;
        // A step of zero or less would not move towards bedtime, so the interval has to be
        // rejected before any times are generated. The call returns normally and the reason goes
        // only to the log.
        test::await(f.service.scheduleReminders(QStringLiteral("08:00"), QStringLiteral("22:00"), interval));
        EXPECT_TRUE(f.backend.scheduled().empty());
        EXPECT_TRUE(log.contains(QStringLiteral("reminder interval %1 min is not positive").arg(interval)));
    }
}

TEST(NotificationService, PeriodicRemindersNeverSpillIntoOtherIdRanges) {
    NotificationFixture f(QDateTime(QDate(2026, 3, 5), QTime(0, 0)));
    log::Capture log;
    // One reminder a minute makes more than 1000 on the first day alone, so the layout has to stop
    // at id 999; the next id would already belong to the plan reminders.
    test::await(f.service.scheduleReminders(QStringLiteral("00:00"), QStringLiteral("23:59"), 1));
    ASSERT_EQ(f.backend.scheduled().size(), 1000u);
    // The map is sorted by id, so its last entry holds the highest one used.
    EXPECT_EQ(f.backend.scheduled().rbegin()->first, 999);
    EXPECT_TRUE(log.contains(QStringLiteral("scheduled 1000 notifications")));
    EXPECT_TRUE(log.contains(QStringLiteral("later ones left out")));
}

TEST(NotificationService, MalformedTimeFailsAfterEverythingWasCancelled) {
    // The texts cover a missing minute part, an hour and a minute out of range, letters, an extra
    // seconds part and an empty string.
    for (const char* bad : {"8", "25:00", "08:60", "ab:cd", "08:00:00", ""}) {
        SCOPED_TRACE(bad);
        NotificationFixture f(QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
        test::await(f.service.scheduleReminders(QStringLiteral("08:00"), QStringLiteral("22:00"), 60));
        // Makes sure there is something to cancel; without it the final check would also pass if
        // the failing call had cleared nothing.
        ASSERT_FALSE(f.backend.scheduled().empty());
        // The error comes out of awaiting the call. Cancelling happens before the times are read,
        // so a caller that catches it is left with no periodic reminders until a valid layout is
        // made.
        EXPECT_THROW(
            test::await(f.service.scheduleReminders(QString::fromLatin1(bad), QStringLiteral("22:00"), 60)),
            UserFacingError);
        EXPECT_TRUE(f.backend.scheduled().empty());
    }
}

TEST(NotificationService, EachStyleDrawsOnlyFromItsOwnList) {
    const QStringList lively = NotificationService::messagesForStyle(QStringLiteral("活泼"));
    const QStringList serious = NotificationService::messagesForStyle(QStringLiteral("严肃"));
    const QStringList gentle = NotificationService::messagesForStyle(QStringLiteral("温柔"));
    EXPECT_EQ(lively.at(0), QStringLiteral("叮咚！你的水杯在召唤你！"));
    EXPECT_EQ(serious.at(4), QStringLiteral("健康提示：保持规律饮水习惯至关重要"));
    EXPECT_EQ(gentle.at(0), QStringLiteral("该喝水啦，来一杯温水吧 ~"));
    for (const auto* list : {&lively, &serious, &gentle}) EXPECT_EQ(list->size(), 5);

    // The empty style and the unlisted one both fall back to the gentle list, so a stored style
    // that is not recognised still produces messages.
    const std::pair<QString, const QStringList*> cases[] = {
        {QStringLiteral("活泼"), &lively}, {QStringLiteral("严肃"), &serious},
        {QStringLiteral("温柔"), &gentle}, {QString(), &gentle},
        {QStringLiteral("可爱"), &gentle},
    };
    for (const auto& [style, list] : cases) {
        SCOPED_TRACE(style.toStdString());
        // Starts before wake-up, so the seven days give 7 × 14 = 98 draws. With five texts to
        // choose from at random, getting the same one 98 times is practically impossible, and the
        // check for more than one distinct text can be relied on.
        NotificationFixture f(QDateTime(QDate(2026, 3, 5), QTime(7, 0)));
        test::await(f.service.scheduleReminders(QStringLiteral("08:00"), QStringLiteral("22:00"), 60, style));
        QSet<QString> used;
        for (const auto& r : f.requests()) {
            EXPECT_TRUE(list->contains(r.body)) << r.body.toStdString();
            used.insert(r.body);
        }
        EXPECT_GT(used.size(), 1);  // drawn at random, not always the first
        // Shown at once instead of scheduled, under an id outside the periodic range. The fixture
        // is new for each style, so exactly one shown entry is expected.
        test::await(f.service.showTestNotification(style));
        ASSERT_EQ(f.backend.shown().size(), 1u);
        EXPECT_EQ(f.backend.shown()[0].id, 9999);
        EXPECT_EQ(f.backend.shown()[0].title, QStringLiteral("润汀记"));
        EXPECT_TRUE(list->contains(f.backend.shown()[0].body));
    }
}

TEST(NotificationService, PastCustomReminderIsDroppedOnlyWhenItDoesNotRepeat) {
    NotificationFixture f(QDateTime(QDate(2026, 3, 5), QTime(9, 0)));  // a Thursday
    const QDateTime yesterday(QDate(2026, 3, 4), QTime(8, 30), kServiceZone);
    // A single reminder in the past has no future occurrence, so it is dropped without an error.
    // The two repeating ones below use the same past time only as an anchor for their weekday and
    // time of day.
    test::await(
        f.service.scheduleCustomReminder(100001, QStringLiteral("none"), yesterday, QStringLiteral("吃药")));
    EXPECT_TRUE(f.backend.scheduled().empty());

    test::await(
        f.service.scheduleCustomReminder(100002, QStringLiteral("daily"), yesterday, QStringLiteral("吃药")));
    test::await(f.service.scheduleCustomReminder(100003, QStringLiteral("weekly"), yesterday,
                                                 QStringLiteral("体检")));
    // Given in UTC, kept as the local wall time.
    const QDateTime tomorrowUtc(QDate(2026, 3, 6), QTime(1, 0), QTimeZone::utc());
    test::await(f.service.scheduleCustomReminder(100004, QStringLiteral("none"), tomorrowUtc,
                                                 QStringLiteral("复查")));
    ASSERT_EQ(f.backend.scheduled().size(), 3u);
    const NotificationRequest& daily = f.backend.scheduled().at(100002);
    EXPECT_EQ(daily.title, QStringLiteral("润汀记 · 自定义提醒"));
    EXPECT_EQ(daily.body, QStringLiteral("吃药"));
    EXPECT_EQ(daily.repeat, NotificationRepeat::Daily);
    EXPECT_EQ(f.backend.scheduled().at(100004).when.timeZone(), kServiceZone);

    const auto pending = test::await(f.service.pending());
    // Pending entries are ordered by their next firing and not by id: 6 March 08:30, 6 March
    // 09:00, then 11 March 08:30. Today's 08:30 has already passed at 09:00, which moves the daily
    // one to tomorrow.
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].request.id, 100002);  // daily: from the next 08:30
    EXPECT_EQ(pending[0].nextFire, QDateTime(QDate(2026, 3, 6), QTime(8, 30), kServiceZone));
    EXPECT_EQ(pending[1].request.id, 100004);
    EXPECT_EQ(pending[1].nextFire, QDateTime(QDate(2026, 3, 6), QTime(9, 0), kServiceZone));
    EXPECT_EQ(pending[2].request.id, 100003);  // weekly: next Wednesday
    EXPECT_EQ(pending[2].nextFire, QDateTime(QDate(2026, 3, 11), QTime(8, 30), kServiceZone));
}

TEST(NotificationService, CustomReminderIdsStayClearOfTheOtherRanges) {
    // The samples include 0 and values ending in runs of nines, which push an id built from the
    // last digits towards the two ends of its range.
    for (const qint64 ms : {qint64(0), qint64(1772672400000), qint64(1772672409999), qint64(1772672499999)}) {
        const int id = NotificationService::customReminderId(ms);
        EXPECT_GE(id, NotificationService::kCustomFirstId);
        EXPECT_LE(id, NotificationService::kCustomLastId);
    }
    // The trailing 9999 of the milliseconds reappears in the id, so times that share their last
    // digits can produce the same id.
    EXPECT_EQ(NotificationService::customReminderId(1772672409999), 109999);
}

TEST(NotificationService, CancelPlanRemindersLeavesEveryOtherIdAlone) {
    NotificationFixture f(QDateTime(QDate(2026, 3, 5), QTime(9, 0)));
    // From 09:00 on, 12 reminders are left today and 6 × 14 follow, which makes 96 with ids 0 to
    // 95. The check at the end uses both ends of that run.
    test::await(f.service.scheduleReminders(QStringLiteral("08:00"), QStringLiteral("22:00"), 60));
    const QDateTime later = f.clock.now().addSecs(3600);
    // Puts entries at both edges of the plan range, 1000 and 1019, and right next to it at 999 and
    // 1020, so a range that is off by one shows up.
    for (const int id : {999, 1000, 1007, 1019, 1020, 8123, 9999, 100123})
        test::await(f.service.scheduleCustomReminder(id, QStringLiteral("none"), later, QStringLiteral("x")));
    const std::size_t before = f.backend.scheduled().size();

    test::await(f.service.cancelPlanReminders());
    std::vector<int> expected;
    for (int id = 1000; id <= 1019; ++id) expected.push_back(id);
    // All twenty ids are cancelled whether or not they are in use, so no lookup comes first. Only
    // 1000, 1007 and 1019 existed, hence the total drops by 3.
    EXPECT_EQ(f.backend.cancelled(), expected);  // one by one, in increasing order
    EXPECT_EQ(f.backend.scheduled().size(), before - 3);
    for (const int id : {0, 95, 999, 1020, 8123, 9999, 100123})
        EXPECT_TRUE(f.backend.scheduled().count(id)) << id;
}

TEST(NotificationService, CareNotificationNamesTheContactAndTheMessage) {
    // The 456 ms in the start time matter: the id of a care notification is 8000 plus the
    // milliseconds of the current second, here 8456. Notices sent at different moments therefore
    // usually get different ids.
    NotificationFixture f(QDateTime(QDate(2026, 3, 5), QTime(9, 0, 0, 456)));
    test::await(f.service.showCareNotification(QStringLiteral("小明"), QStringLiteral("记得喝水")));
    ASSERT_EQ(f.backend.shown().size(), 1u);
    EXPECT_EQ(f.backend.shown()[0].id, 8456);
    EXPECT_EQ(f.backend.shown()[0].title, QStringLiteral("润汀记 · 心连心"));
    EXPECT_EQ(f.backend.shown()[0].body, QStringLiteral("已向小明发送关怀：记得喝水"));
}

TEST(NotificationService, RepeatsKeepTheirWallTimeAcrossDaylightSavingChanges) {
    // Berlin moves to summer time on 29 March 2026 (02:00 -> 03:00) and back on 25 October.
    NotificationFixture f(QDateTime(QDate(2026, 3, 28), QTime(10, 0)), kBerlin);  // Saturday
    EXPECT_EQ(f.service.timeZone().id(), QByteArray("Europe/Berlin"));
    // The anchor is 09:00 winter time, or 08:00 UTC. Adding multiples of 24 hours to it would give
    // 10:00 once summer time starts, so the repeats have to be worked out from the local date and
    // time.
    const QDateTime anchor(QDate(2026, 3, 22), QTime(9, 0), kBerlin);  // a Sunday, winter time
    test::await(
        f.service.scheduleCustomReminder(100001, QStringLiteral("daily"), anchor, QStringLiteral("d")));
    test::await(
        f.service.scheduleCustomReminder(100002, QStringLiteral("weekly"), anchor, QStringLiteral("w")));
    // Its daily time falls inside the hour that is skipped on 29 March.
    test::await(f.service.scheduleCustomReminder(100003, QStringLiteral("daily"),
                                                 QDateTime(QDate(2026, 3, 1), QTime(2, 30), kBerlin),
                                                 QStringLiteral("gap")));
    auto pending = test::await(f.service.pending());
    ASSERT_EQ(pending.size(), 3u);
    // 09:00 summer time, 23 hours after Saturday's 09:00 winter time.
    const QDateTime sundayNine(QDate(2026, 3, 29), QTime(9, 0), kBerlin);
    // Checks the expected value itself: 09:00 in summer time has to be 07:00 UTC, or the
    // comparisons below would prove nothing about the change.
    EXPECT_EQ(sundayNine.toUTC(), QDateTime(QDate(2026, 3, 29), QTime(7, 0), QTimeZone::utc()));
    // 02:30 does not exist that night: it fires when the clocks reach 03:00.
    EXPECT_EQ(pending[0].request.id, 100003);
    EXPECT_EQ(pending[0].nextFire, QDateTime(QDate(2026, 3, 29), QTime(3, 0), kBerlin));
    // The daily and the weekly reminder fall on the same instant, because the anchor's weekday is
    // Sunday. The tie is listed in id order, which makes index 1 the daily one and index 2 the
    // weekly one.
    EXPECT_EQ(pending[1].nextFire, sundayNine);
    EXPECT_EQ(pending[2].nextFire, sundayNine);

    // After that Sunday's 09:00: daily the next morning, weekly a week later, still at 09:00.
    f.clock.set(sundayNine.addSecs(60));
    pending = test::await(f.service.pending());
    EXPECT_EQ(pending[1].nextFire, QDateTime(QDate(2026, 3, 30), QTime(9, 0), kBerlin));
    EXPECT_EQ(pending[2].nextFire, QDateTime(QDate(2026, 4, 5), QTime(9, 0), kBerlin));
    // Still 07:00 UTC a week later, since both Sundays lie in summer time.
    EXPECT_EQ(pending[2].nextFire.toUTC().time(), QTime(7, 0));

    // And back to winter time in October: 09:00 is 08:00 UTC again.
    f.clock.set(QDateTime(QDate(2026, 10, 24), QTime(12, 0), kBerlin));
    // The 02:30 reminder again comes first on the 25th, so index 1 is still the daily 09:00 one.
    pending = test::await(f.service.pending());
    EXPECT_EQ(pending[1].nextFire, QDateTime(QDate(2026, 10, 25), QTime(9, 0), kBerlin));
    EXPECT_EQ(pending[1].nextFire.toUTC().time(), QTime(8, 0));
}

TEST(NotificationService, LayoutOnADaylightSavingDayVisitsEachDateOnce) {
    // "now + d × 24 h" would visit 25 October twice (it has 25 hours) and skip 29 March when
    // started late on the 28th (it has 23).
    struct Case {
        QDateTime start;
        QDate first;
        int dates;
    };
    // The start times are picked around the change. At 00:30 on 25 October, adding 24 hours only
    // reaches 23:30 on the same date; at 23:30 on 28 March it reaches 00:30 on the 30th.
    const Case cases[] = {
        {QDateTime(QDate(2026, 10, 25), QTime(0, 30)), QDate(2026, 10, 25), 7},
        {QDateTime(QDate(2026, 3, 28), QTime(23, 30)), QDate(2026, 3, 29), 6},  // nothing left on the 28th
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start.toString(Qt::ISODate).toStdString());
        NotificationFixture f(c.start, kBerlin);
        test::await(f.service.scheduleReminders(QStringLiteral("08:00"), QStringLiteral("22:00"), 60));
        const auto byDate = f.timesByDate();
        // The second case has six dates because the 28th still counts as the first of the seven
        // days, although its last reminder at 21:00 has passed.
        ASSERT_EQ(byDate.size(), std::size_t(c.dates));
        EXPECT_EQ(byDate.begin()->first, c.first);
        EXPECT_EQ(byDate.rbegin()->first, c.first.addDays(c.dates - 1));
        // Each date that appears is complete, since both starts leave it before its wake-up time;
        // that is why the total is 14 for each date.
        for (const auto& [date, times] : byDate) EXPECT_EQ(times, steps("08:00", "21:00", 60));
        EXPECT_EQ(f.backend.scheduled().size(), std::size_t(14 * c.dates));
    }
}

TEST(NotificationService, TempCoreHandsTheRecordingBackendToTheCore) {
    // At 21:30 the last step of the day, 21:00, is already over, so only the six following days
    // with 14 reminders each are scheduled.
    test::TempCore t(QDateTime(QDate(2026, 3, 5), QTime(21, 30)));
    test::await(t.core->notifications().init());
    test::await(
        t.core->notifications().scheduleReminders(QStringLiteral("08:00"), QStringLiteral("22:00"), 60));
    EXPECT_EQ(t.notifications->scheduled().size(), 6u * 14);  // nothing left today
    EXPECT_EQ(t.notifications->initializeCount(), 1);
    // The platform keeps its schedule when the app restarts.
    t.restart();
    // The restarted core has neither initialised the service nor scheduled anything here, so the
    // 84 entries (6 × 14) come from the backend that lived through the restart.
    EXPECT_EQ(test::await(t.core->notifications().pending()).size(), 84u);
}
