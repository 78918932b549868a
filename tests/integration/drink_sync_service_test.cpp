/*
 * Tests both directions of the drink sync over a fake backend. Going up, each drink is stored as
 * one JSON string in a preference list, a run sends the list in one bulk request, and the answer
 * decides which entries leave, which stay and whether their retry count grows; entries at the
 * limit move to a failed list. Coming down, the month's logs are summed per local day and can
 * raise the stored totals. Tests that expect traffic call signIn first, and they often read the
 * stored strings directly, so the storage format is checked along with the behaviour.
 */
#include "services/drink_sync_service.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "services/backend_api_service.h"
#include "storage/preference_store.h"
#include "support/coro.h"
#include "support/fake_backend.h"
#include "support/temp_core.h"
#include "utils/log.h"

using namespace std::chrono_literals;
using tidelo::DrinkSyncService;
using tidelo::PendingLogItem;
using tidelo::SyncResult;
using tidelo::test::FakeBackend;
using Json = nlohmann::ordered_json;

namespace {

// A signed-in install on a fake backend whose retry waits only move the fake clock.
class DrinkSyncTest : public ::testing::Test {
protected:
    // The backend stamps requests with the same fake clock that the retry callback moves, so the
    // gaps between attempts equal the requested waits to the millisecond. The service tested here
    // is a second instance beside the core's own drinkSync(), built on the same store and API
    // service.
    DrinkSyncTest() : core(QDateTime(QDate(2026, 3, 5), QTime(9, 0)), QTimeZone("Asia/Shanghai")) {
        backend.clock = [this] { return core.clock->now(); };
        sync =
            std::make_unique<DrinkSyncService>(core.core->backendApi(), prefs(), *core.clock,
                                               [this](std::chrono::milliseconds delay) -> QCoro::Task<void> {
                                                   waits.append(delay.count());
                                                   core.clock->advanceMs(delay.count());
                                                   co_return;
                                               });
        prefs().setString(QStringLiteral("backend_base_url"), backend.baseUrl());
    }

    // Clears the requests made by signing in, so tests can count requests or expect none without
    // allowing for them.
    void signIn() {
        tidelo::test::await(core.core->backendApi().init());
        tidelo::test::await(core.core->backendApi().ensureAuthenticated());
        backend.clearRequests();
    }
    tidelo::PreferenceStore& prefs() { return core.core->prefs(); }
    // A missing key and an empty list look the same here; a test that must tell them apart asks
    // prefs().contains().
    QStringList pending() {
        return prefs().getStringList(QStringLiteral("pending_drink_logs_v2")).value_or(QStringList());
    }
    QStringList failed() {
        return prefs().getStringList(QStringLiteral("failed_drink_logs")).value_or(QStringList());
    }
    // The clock's zone is passed along because lastAttemptAt is stored as local time without an
    // offset.
    QList<PendingLogItem> pendingItems() {
        QList<PendingLogItem> out;
        for (const QString& text : pending())
            out.append(PendingLogItem::fromJson(Json::parse(text.toStdString()), core.clock->timeZone()));
        return out;
    }
    void enqueue(int ml, QTime localTime = QTime(8, 0)) {
        tidelo::test::await(
            sync->enqueuePendingLog(ml, QStringLiteral("💧"), QStringLiteral("白水"),
                                    QDateTime(QDate(2026, 3, 5), localTime, core.clock->timeZone())));
    }
    SyncResult syncQueue() { return tidelo::test::await(sync->syncPendingQueue()); }
    // Needs signIn first, since the backend's one device user comes from that.
    int storedLogs() { return static_cast<int>(backend.soleDeviceUser()->drinkLogs.size()); }

    tidelo::log::Capture logs;
    FakeBackend backend;
    tidelo::test::TempCore core;
    QList<qint64> waits;
    // Declared last and so destroyed first, while the API service, store and clock it was given
    // still exist.
    std::unique_ptr<DrinkSyncService> sync;
};

}  // namespace

TEST_F(DrinkSyncTest, EnqueuedDrinkIsStoredInItsExactForm) {
    enqueue(250, QTime(9, 30));
    const QStringList queue = pending();
    ASSERT_EQ(queue.size(), 1);
    const Json entry = Json::parse(queue[0].toStdString());
    const QString localId = QString::fromStdString(entry["localId"].get<std::string>());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^local_%1_\\d{1,6}$").arg(core.clock->nowMs()))
                    .match(localId)
                    .hasMatch())
        << localId.toStdString();
    // 09:30 in Shanghai is 01:30 UTC, the form loggedAt is stored in. The ordered JSON type keeps
    // the keys as listed, so the text comparison below also fixes their order.
    Json expected{{"localId", localId.toStdString()},
                  {"ml", 250},
                  {"icon", "💧"},
                  {"description", "白水"},
                  {"loggedAt", "2026-03-05T01:30:00.000Z"},
                  {"retryCount", 0},
                  {"lastAttemptAt", nullptr}};
    EXPECT_EQ(queue[0].toStdString(), expected.dump());
    EXPECT_EQ(sync->pendingCount(), 1);
    EXPECT_TRUE(
        logs.contains(QStringLiteral("[DrinkSync] Enqueued pending log: %1, queue size: 1").arg(localId)));

    // Reading: retryCount may be absent; a lastAttemptAt that does not parse counts as none.
    const PendingLogItem lenient = PendingLogItem::fromJson(Json{{"localId", "a"},
                                                                 {"ml", 1},
                                                                 {"icon", ""},
                                                                 {"description", ""},
                                                                 {"loggedAt", "x"},
                                                                 {"lastAttemptAt", "soon"}},
                                                            core.clock->timeZone());
    // Reading is lenient about the bookkeeping fields and takes even "x" as loggedAt, but an ml
    // given as a string throws.
    EXPECT_EQ(lenient.retryCount, 0);
    EXPECT_FALSE(lenient.lastAttemptAt);
    EXPECT_THROW(
        PendingLogItem::fromJson(
            Json{{"localId", "a"}, {"ml", "1"}, {"icon", ""}, {"description", ""}, {"loggedAt", "x"}},
            core.clock->timeZone()),
        std::exception);
}

// Enqueuing needs no sign-in; only sending does. Both the upload and the monthly pull stop before
// their first request and log separate lines.
TEST_F(DrinkSyncTest, WithoutATokenNothingIsSentAndTheQueueIsUntouched) {
    enqueue(250);
    const QStringList before = pending();
    EXPECT_EQ(syncQueue(), SyncResult::skipped);
    tidelo::test::await(sync->syncMonthlyLogs());
    EXPECT_EQ(pending(), before);
    EXPECT_TRUE(backend.requests().isEmpty());
    EXPECT_TRUE(logs.contains(QStringLiteral("[DrinkSync] Skip queue sync: not authenticated")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[DrinkSync] Skip sync: not authenticated")));
}

TEST_F(DrinkSyncTest, WholeQueueUploadedInOneBulkRequest) {
    signIn();
    EXPECT_EQ(syncQueue(), SyncResult::noPending);
    enqueue(100);
    enqueue(200);
    enqueue(300);
    EXPECT_EQ(syncQueue(), SyncResult::success);
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_EQ(sync->pendingCount(), 0);
    EXPECT_EQ(storedLogs(), 3);
    const auto bulk = backend.requestsTo("POST", QStringLiteral("/api/drink-logs/bulk-sync"));
    ASSERT_EQ(bulk.size(), 1);
    const Json sent = bulk[0].json()["logs"];
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1]["ml"], 200);
    std::vector<std::string> keys;
    for (const auto& [key, value] : sent[0].items()) keys.push_back(key);
    // retryCount and lastAttemptAt are the queue's own bookkeeping and are not sent.
    EXPECT_EQ(keys, (std::vector<std::string>{"localId", "ml", "icon", "description", "loggedAt"}));
    EXPECT_TRUE(logs.contains(QStringLiteral("[DrinkSync] Queue sync completed: 3 synced")));
}

TEST_F(DrinkSyncTest, PartlyStoredUploadKeepsOnlyTheMissingEntries) {
    signIn();
    enqueue(100);
    enqueue(200);
    enqueue(300);
    const QString third = pendingItems()[2].localId;
    // The backend still answers the request but leaves this entry out. The first two drinks leave
    // the queue, and the third stays with its count raised from 0 to 1.
    backend.rejectLocalIds({third});
    EXPECT_EQ(syncQueue(), SyncResult::partial);
    const auto left = pendingItems();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].localId, third);
    EXPECT_EQ(left[0].retryCount, 1);
    ASSERT_TRUE(left[0].lastAttemptAt);
    EXPECT_EQ(*left[0].lastAttemptAt, core.clock->now());
    // Unlike loggedAt, which is UTC with a Z, this field holds the local wall time, here 09:00 in
    // Shanghai.
    EXPECT_TRUE(pending()[0].contains(QStringLiteral("\"lastAttemptAt\":\"2026-03-05T09:00:00.000\"")));
    EXPECT_TRUE(waits.isEmpty()) << "an answer is never retried";
    EXPECT_TRUE(logs.contains(QStringLiteral("[DrinkSync] Queue sync partial: 2 synced, 1 failed")));
}

TEST_F(DrinkSyncTest, RetryableFailuresAreAttemptedThreeTimesTwoAndFourSecondsApart) {
    signIn();
    enqueue(100);
    enqueue(200);
    const QDateTime start = core.clock->now();
    // Three failures cover every attempt of one run, so the run ends without an answer that could
    // store anything.
    backend.fail("POST", QStringLiteral("/api/drink-logs/bulk-sync"), {.status = 503, .times = 3});

    EXPECT_EQ(syncQueue(), SyncResult::partial);
    const auto attempts = backend.requestsTo("POST", QStringLiteral("/api/drink-logs/bulk-sync"));
    ASSERT_EQ(attempts.size(), 3);
    EXPECT_EQ(start.msecsTo(attempts[0].receivedAt), 0);
    EXPECT_EQ(start.msecsTo(attempts[1].receivedAt), 2000);
    // The second attempt comes after 2000 ms and the third after 2000 + 4000 = 6000 ms. No wait
    // follows the last attempt, so only two are recorded.
    EXPECT_EQ(start.msecsTo(attempts[2].receivedAt), 6000);
    EXPECT_EQ(waits, (QList<qint64>{2000, 4000}));
    EXPECT_TRUE(logs.contains(QStringLiteral("[DrinkSync] Retry 1 after 2000ms...")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[DrinkSync] Retry 2 after 4000ms...")));
    // A server in trouble did not refuse these drinks: nothing counts towards giving up.
    for (const auto& item : pendingItems()) EXPECT_EQ(item.retryCount, 0);
    EXPECT_TRUE(logs.contains(QStringLiteral("[DrinkSync] Queue sync partial: 0 synced, 2 failed")));

    // Unreachable backend: the same rhythm, then partial, and still nothing counted.
    waits.clear();
    backend.stop();
    EXPECT_EQ(syncQueue(), SyncResult::partial);
    EXPECT_EQ(waits, (QList<qint64>{2000, 4000}));
    const auto items = pendingItems();
    ASSERT_EQ(items.size(), 2);
    for (const auto& item : items) {
        EXPECT_EQ(item.retryCount, 0);
        // The attempt's time is kept even when the failure does not count against the drink.
        EXPECT_TRUE(item.lastAttemptAt.has_value());
    }

    // Back again: everything goes up.
    backend.restart();
    EXPECT_EQ(syncQueue(), SyncResult::success);
    EXPECT_EQ(storedLogs(), 2);
}

// Follows one entry's count through three kinds of answer: a 400 raises it from 0 to 1, an
// unusable body leaves it at 1, and being left out of a proper bulk answer raises it to 2. In none
// of these cases does the service wait and try again within the run.
TEST_F(DrinkSyncTest, ARejectedRequestIsNotRetried) {
    signIn();
    enqueue(100);
    backend.fail("POST", QStringLiteral("/api/drink-logs/bulk-sync"),
                 {.status = 400, .body = R"({"error":{"code":"VALIDATION_ERROR","message":"bad"}})"});
    EXPECT_EQ(syncQueue(), SyncResult::partial);
    EXPECT_EQ(backend.count("POST", QStringLiteral("/api/drink-logs/bulk-sync")), 1);
    EXPECT_TRUE(waits.isEmpty());
    EXPECT_EQ(pendingItems()[0].retryCount, 1);

    // An answer of the wrong shape is not retried either, and says nothing about the drink.
    backend.fail("POST", QStringLiteral("/api/drink-logs/bulk-sync"), {.status = 200, .body = "[1]"});
    EXPECT_EQ(syncQueue(), SyncResult::partial);
    EXPECT_TRUE(waits.isEmpty());
    EXPECT_EQ(pendingItems()[0].retryCount, 1);

    // Entries left out of a bulk answer were refused one by one.
    backend.rejectLocalIds({pendingItems()[0].localId});
    EXPECT_EQ(syncQueue(), SyncResult::partial);
    EXPECT_EQ(pendingItems()[0].retryCount, 2);
}

TEST_F(DrinkSyncTest, AnOutageOfManyRunsNeverGivesUpADrink) {
    signIn();
    enqueue(100);
    backend.stop();
    // Ten runs are twice the five refusals after which an entry is given up, so counting outages
    // would have filed the drink as failed long before the end.
    for (int run = 0; run < 10; ++run) EXPECT_EQ(syncQueue(), SyncResult::partial);
    EXPECT_TRUE(failed().isEmpty());
    EXPECT_EQ(sync->pendingCount(), 1);

    backend.restart();
    EXPECT_EQ(syncQueue(), SyncResult::success);
    EXPECT_EQ(storedLogs(), 1);
    EXPECT_EQ(sync->pendingCount(), 0);
}

TEST_F(DrinkSyncTest, GivenUpDrinksWaitUntilTheUserSendsThemAgain) {
    signIn();
    enqueue(100);
    Json tired = Json::parse(pending()[0].toStdString());
    // Writes the limit straight into the stored entry instead of going through five refused runs.
    tired["retryCount"] = 5;
    prefs().setStringList(QStringLiteral("pending_drink_logs_v2"), {QString::fromStdString(tired.dump())});
    // The only entry is filed without being sent, which gives allFailed. The next run finds an
    // empty queue and reports noPending, not another failure.
    EXPECT_EQ(syncQueue(), SyncResult::allFailed);
    // Later runs leave the failed list alone.
    EXPECT_EQ(syncQueue(), SyncResult::noPending);
    ASSERT_EQ(sync->failedItems().size(), 1);
    EXPECT_EQ(sync->failedItems()[0].ml, 100);

    // The retry must bring the entry back with a count below the limit. Still at 5, it would be
    // filed again instead of uploaded.
    EXPECT_EQ(tidelo::test::await(sync->retryFailedQueue()), SyncResult::success);
    EXPECT_EQ(storedLogs(), 1);
    EXPECT_EQ(sync->failedCount(), 0);
    EXPECT_EQ(sync->pendingCount(), 0);
}

TEST_F(DrinkSyncTest, EntriesThatFailedFiveRunsMoveToTheFailedQueue) {
    signIn();
    enqueue(100);
    Json tired = Json::parse(pending()[0].toStdString());
    tired["retryCount"] = 5;
    prefs().setStringList(QStringLiteral("pending_drink_logs_v2"), {QString::fromStdString(tired.dump())});

    EXPECT_EQ(syncQueue(), SyncResult::allFailed);
    EXPECT_TRUE(pending().isEmpty());
    // The entry moves over with its text unchanged, count included.
    EXPECT_EQ(failed(), QStringList{QString::fromStdString(tired.dump())});
    EXPECT_EQ(sync->failedCount(), 1);
    EXPECT_TRUE(backend.requests().isEmpty());
    EXPECT_TRUE(logs.contains(QStringLiteral("[DrinkSync] Moved 1 items to failed queue")));

    // Mixed: the tired one is filed, the fresh ones are uploaded.
    enqueue(200);
    enqueue(300);
    QStringList queue = pending();
    // The same entry is put in front once more, so the failed list ends with two equal texts: it
    // is added to, not replaced or checked for duplicates. The run still reports success, because
    // what it did send was stored.
    queue.prepend(QString::fromStdString(tired.dump()));
    prefs().setStringList(QStringLiteral("pending_drink_logs_v2"), queue);
    EXPECT_EQ(syncQueue(), SyncResult::success);
    EXPECT_EQ(failed().size(), 2);
    EXPECT_EQ(storedLogs(), 2);

    tidelo::test::await(sync->clearFailedQueue());
    // Clearing removes the key itself instead of storing an empty list.
    EXPECT_FALSE(prefs().contains(QStringLiteral("failed_drink_logs")));
    EXPECT_EQ(sync->failedCount(), 0);
}

TEST_F(DrinkSyncTest, ADrinkEnqueuedWhileTheUploadWaitsSurvivesTheRewrite) {
    signIn();
    enqueue(100);
    // The latency keeps the upload suspended long enough for the calls after it to run in between.
    backend.setLatency(200ms);
    // A coroutine lambda's captures live in the lambda object, not in the coroutine, so it is kept
    // in a local that outlives the await. The upload task runs to its first suspension before the
    // next line enqueues, so its request does not hold the 444 drink.
    auto both = [this]() -> QCoro::Task<SyncResult> {
        auto upload = sync->syncPendingQueue();
        // Runs while the upload waits for the backend's answer.
        co_await sync->enqueuePendingLog(444, QStringLiteral("☕"), QStringLiteral("咖啡"), core.clock->now());
        // A second run during the upload returns at once instead of sending the same entries
        // twice.
        EXPECT_EQ(co_await sync->syncPendingQueue(), SyncResult::inProgress);
        co_return co_await std::move(upload);
    };
    EXPECT_EQ(tidelo::test::await(both()), SyncResult::success);
    auto left = pendingItems();
    ASSERT_EQ(left.size(), 1);
    // The finished upload removes the entry it sent, 100, from the list as it is now. Writing back
    // the list read at its start would lose this drink.
    EXPECT_EQ(left[0].ml, 444);
    EXPECT_EQ(sync->pendingCount(), 1);

    // Same on the failing path: the newcomer stays with retry count 0 behind the failed entry.
    backend.fail("POST", QStringLiteral("/api/drink-logs/bulk-sync"), {.status = 400, .delay = 200ms});
    auto again = [this]() -> QCoro::Task<SyncResult> {
        auto upload = sync->syncPendingQueue();
        co_await sync->enqueuePendingLog(555, QStringLiteral("🥛"), QStringLiteral("牛奶"),
                                         core.clock->now());
        co_return co_await std::move(upload);
    };
    EXPECT_EQ(tidelo::test::await(again()), SyncResult::partial);
    left = pendingItems();
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left[0].ml, 444);
    // Only 444 was in the refused request, so only its count goes up. 555 arrived later, keeps 0
    // and stays behind it in the order of enqueuing.
    EXPECT_EQ(left[0].retryCount, 1);
    EXPECT_EQ(left[1].ml, 555);
    EXPECT_EQ(left[1].retryCount, 0);
}

TEST_F(DrinkSyncTest, AnUnreadableEntryEndsEveryRunInErrorAndLeavesTheQueue) {
    signIn();
    enqueue(100);
    QStringList queue = pending();
    queue.append(QStringLiteral("{not json"));
    prefs().setStringList(QStringLiteral("pending_drink_logs_v2"), queue);
    // Entries are read before anything is sent, so one bad text holds back the readable drink as
    // well. The queue stays exactly as it was, and pendingCount counts both texts, readable or
    // not.
    EXPECT_EQ(syncQueue(), SyncResult::error);
    EXPECT_EQ(pending(), queue);
    EXPECT_EQ(sync->pendingCount(), 2);
    EXPECT_TRUE(backend.requests().isEmpty());
    EXPECT_TRUE(logs.contains(QStringLiteral("[DrinkSync] Queue sync error: ")));
    // Had the flag stayed set, this call would return inProgress.
    EXPECT_EQ(syncQueue(), SyncResult::error) << "the syncing flag was cleared";
}

TEST_F(DrinkSyncTest, MonthlyPullRaisesLocalDaysToTheBackendsSums) {
    signIn();
    auto& user = *backend.soleDeviceUser();
    // 3rd of March, Shanghai time: 600 + 400. The 23:30 UTC log of the 3rd is the 4th in Shanghai.
    user.drinkLogs = {{"a", {}, 600, "💧", "", "2026-03-03T01:00:00.000Z"},
                      {"b", {}, 400, "💧", "", "2026-03-03T10:00:00.000Z"},
                      {"c", {}, 300, "💧", "", "2026-03-03T23:30:00.000Z"},
                      {"d", {}, 0, "💧", "", "2026-03-02T01:00:00.000Z"}};
    // Day 3 has 800 here against 600 + 400 = 1000 from the backend and is raised. Day 4 has 900
    // against 300 and stays. Day 1 is unknown to the backend and keeps its 1500. Day 2 sums to 0
    // and gets no entry.
    prefs().setString(QStringLiteral("monthly_hits_2026_3"), QStringLiteral(R"({"3":800,"1":1500,"4":900})"));
    prefs().setInt(QStringLiteral("history_2026-03-03"), 800);
    prefs().setInt(QStringLiteral("history_2026-03-04"), 900);

    tidelo::test::await(sync->syncMonthlyLogs());

    const auto fetch = backend.requestsTo("GET", QStringLiteral("/api/drink-logs"));
    ASSERT_EQ(fetch.size(), 1);
    // The range is the whole calendar month, not just up to today, and the offset is in minutes
    // east of UTC: 8 × 60 = 480.
    EXPECT_EQ(fetch[0].query.toString(),
              QStringLiteral("startDate=2026-03-01&endDate=2026-03-31&tzOffset=480&limit=500"));
    // The month object is a map; the order its keys are written in carries no meaning.
    EXPECT_EQ(QJsonDocument::fromJson(prefs().getString(QStringLiteral("monthly_hits_2026_3"))->toUtf8()).object(),
              QJsonDocument::fromJson(R"({"3":1000,"1":1500,"4":900})").object());
    // Each day's total is stored twice, in the month's map and under its own history key, and the
    // pull has to raise both.
    EXPECT_EQ(prefs().getInt(QStringLiteral("history_2026-03-03")), 1000);
    EXPECT_EQ(prefs().getInt(QStringLiteral("history_2026-03-04")), 900) << "never lowered";
    EXPECT_FALSE(prefs().contains(QStringLiteral("history_2026-03-02")));
    EXPECT_EQ(sync->lastSyncAt(), core.clock->now());
    EXPECT_TRUE(logs.contains(QStringLiteral("[DrinkSync] Fetching logs from 2026-03-01 to 2026-03-31")));
    EXPECT_TRUE(logs.contains(QStringLiteral("[DrinkSync] Fetched 4 logs, totalMl: 1300")));
    // Days 3 and 4 count as merged although only day 3 changed; day 2 with its 0 ml does not
    // count. The total logged above is 600 + 400 + 300 + 0 = 1300.
    EXPECT_TRUE(logs.contains(QStringLiteral("[DrinkSync] Merged 2 days into local cache")));
}

TEST(DrinkSyncAggregate, ALateUtcLogCountsForTheNextLocalDayEastOfUtc) {
    tidelo::test::TempCore core(QDateTime(QDate(2026, 3, 5), QTime(9, 0)), QTimeZone("Asia/Tokyo"));
    const Json logs = Json::array({Json{{"loggedAt", "2026-03-03T23:30:00.000Z"}, {"ml", 250}},
                                   Json{{"loggedAt", "2026-03-04T10:00:00+09:00"}, {"ml", 100}},
                                   Json{{"loggedAt", "2026-03-04T12:00:00"}, {"ml", 50}},  // already local
                                   Json{{"loggedAt", "yesterday"}, {"ml", 70}}, Json{{"ml", 80}},
                                   Json{{"loggedAt", "2026-03-04T12:00:00Z"}, {"ml", -5}}});
    tidelo::log::Capture logs_;
    const QHash<int, int> byDay = core.core->drinkSync()._aggregateByDate(logs);
    // In Tokyo 23:30 UTC is 08:30 on the 4th, so the day gets 250 + 100 + 50 = 400. The unreadable
    // date, the entry without a date and the negative amount add nothing. Keys are days of the
    // month only, so the caller has to pass logs of a single month.
    EXPECT_EQ(byDay, (QHash<int, int>{{4, 400}}));
    EXPECT_TRUE(logs_.contains(QStringLiteral("[DrinkSync] Failed to parse date: yesterday")));

    tidelo::test::TempCore west(QDateTime(QDate(2026, 3, 5), QTime(9, 0)), QTimeZone("America/New_York"));
    // The same log is 18:30 on the 3rd in New York, so the day follows the clock's zone and not
    // the date written in the text.
    EXPECT_EQ(west.core->drinkSync()._aggregateByDate(Json::array({logs[0]})), (QHash<int, int>{{3, 250}}));
}

TEST_F(DrinkSyncTest, AFailedPullChangesNothing) {
    signIn();
    prefs().setString(QStringLiteral("monthly_hits_2026_3"), QStringLiteral(R"({"3":800})"));
    backend.fail("GET", QStringLiteral("/api/drink-logs"), {.status = 500});
    tidelo::test::await(sync->syncMonthlyLogs());
    // lastSyncAt stays empty, so a failed pull does not pass for a finished one, and the month's
    // total keeps its local value.
    EXPECT_FALSE(sync->lastSyncAt());
    EXPECT_EQ(prefs().getString(QStringLiteral("monthly_hits_2026_3")), QStringLiteral(R"({"3":800})"));
    EXPECT_TRUE(logs.contains(QStringLiteral("[DrinkSync] Sync failed: ")));

    // A 200 with valid JSON is a failure too when logs is an object instead of an array. The error
    // ends inside the service; the await does not throw.
    backend.fail("GET", QStringLiteral("/api/drink-logs"), {.status = 200, .body = R"({"logs":{"x":1}})"});
    tidelo::test::await(sync->syncMonthlyLogs());
    EXPECT_FALSE(sync->lastSyncAt());
}
