/*
 * Runs the drink sync service against a fake backend and checks what reaches the backend, what
 * stays in the outbox and what lands on the failed list. A test usually signs in, puts drinks
 * straight into the outbox through the shared preferences, sets a fault, and then awaits a send.
 * Backend, service and outbox share one fake clock, so pauses and day boundaries can be checked
 * exactly. The later tests cover the opposite direction, where a month of backend logs is summed
 * by local day and merged into the cached totals. Sign-in has to come before a send, since a
 * signed-out install without a device id skips it.
 */
#include "services/drink_sync_service.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "services/backend_api_service.h"
#include "state/drink_outbox.h"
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

// A signed-in install on a fake backend whose retry waits only move the fake clock. Drinks go
// into the outbox as the recording paths put them there.
class DrinkSyncTest : public ::testing::Test {
protected:
    // The clock starts at 09:00 in Shanghai, which is 01:00 UTC, so local and UTC times differ by
    // 480 minutes throughout the fixture's tests.
    DrinkSyncTest() : core(QDateTime(QDate(2026, 3, 5), QTime(9, 0)), QTimeZone("Asia/Shanghai")) {
        backend.clock = [this] { return core.clock->now(); };
        sync =
            std::make_unique<DrinkSyncService>(core.core->backendApi(), prefs(), *core.clock,
                                               [this](std::chrono::milliseconds delay) -> QCoro::Task<void> {
                                                   // Noting the delay and moving the clock by the same
                                                   // amount makes a wait end at once, while the service
                                                   // still sees the time as passed. Tests read the
                                                   // noted delays back from waits.
                                                   waits.append(delay.count());
                                                   core.clock->advanceMs(delay.count());
                                                   co_return;
                                               });
        prefs().setString(QStringLiteral("backend_base_url"), backend.baseUrl());
        // An answer later than this counts as none (the backend may have stored the drink).
        core.core->backendApi().setTimeouts(2s, 400ms);
    }

    // Clearing the request list last drops the sign-in traffic, so request counts in a test start
    // from zero. The one exception to plan for is a test that wants to count sign-ins: it sees
    // only those made after this call.
    void signIn() {
        tidelo::test::await(core.core->backendApi().init());
        tidelo::test::await(core.core->backendApi().ensureAuthenticated());
        backend.clearRequests();
    }
    tidelo::PreferenceStore& prefs() { return core.core->prefs(); }
    // Builds a short-lived outbox over the same preferences the service uses, so it shows what the
    // service itself would find there.
    QList<PendingLogItem> outboxItems() { return tidelo::DrinkOutbox(prefs()).oldest(10000, core.clock->timeZone()); }
    // Only stores the drink; nothing is sent until a test starts a send. The returned local id is
    // what tests use to aim a refusal at this drink or to count its copies on the backend.
    QString record(int ml, QTime localTime = QTime(8, 0)) {
        return tidelo::DrinkOutbox(prefs())
            .add(ml, QStringLiteral("💧"), QStringLiteral("白水"),
                 QDateTime(QDate(2026, 3, 5), localTime, core.clock->timeZone()))
            .localId;
    }
    SyncResult syncQueue() { return tidelo::test::await(sync->syncPendingQueue()); }
    int storedLogs() { return static_cast<int>(backend.soleDeviceUser()->drinkLogs.size()); }
    // Each comparison adds 0 or 1, so the result tells a lost drink (0) from one stored once (1)
    // and from a duplicate (2 or more).
    int storedTimes(const QString& localId) {
        int n = 0;
        for (const auto& log : backend.soleDeviceUser()->drinkLogs) n += log.localId == localId;
        return n;
    }

    // Members are built in this order and destroyed in reverse. The service holds references into
    // the core, and its wait function uses the list of waits, so it must stay last in order to go
    // first.
    tidelo::log::Capture logs;
    FakeBackend backend;
    tidelo::test::TempCore core;
    QList<qint64> waits;
    std::unique_ptr<DrinkSyncService> sync;
};

}  // namespace

TEST_F(DrinkSyncTest, OneDrinkGoesAsASingleUploadWithItsIdentityAndSeveralAsOneBulkRequest) {
    signIn();
    // An empty outbox has a result of its own, distinct from a send that succeeded.
    EXPECT_EQ(syncQueue(), SyncResult::noPending);
    const QString first = record(250, QTime(9, 30));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^local_\\d{13}_\\d{1,6}$")).match(first).hasMatch())
        << first.toStdString();
    EXPECT_EQ(sync->pendingCount(), 1);
    EXPECT_EQ(syncQueue(), SyncResult::success);
    const auto single = backend.requestsTo("POST", QStringLiteral("/api/drink-logs"));
    ASSERT_EQ(single.size(), 1);
    // 09:30 in Shanghai goes out as 01:30 UTC, and the offset of 480 minutes travels beside it so
    // that the local day can be worked out again.
    EXPECT_EQ(single[0].json(), (Json{{"ml", 250},
                                      {"icon", "💧"},
                                      {"description", "白水"},
                                      {"loggedAt", "2026-03-05T01:30:00.000Z"},
                                      {"localId", first.toStdString()},
                                      {"tzOffset", 480}}));
    EXPECT_EQ(sync->pendingCount(), 0);

    record(100);
    record(200);
    record(300);
    EXPECT_EQ(syncQueue(), SyncResult::success);
    const auto bulk = backend.requestsTo("POST", QStringLiteral("/api/drink-logs/bulk-sync"));
    ASSERT_EQ(bulk.size(), 1);
    // In a bulk request the offset is given once for the whole batch; the key list checked below
    // shows that the single logs don't carry it.
    EXPECT_EQ(bulk[0].json()["tzOffset"], 480);
    const Json sent = bulk[0].json()["logs"];
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1]["ml"], 200);
    // The JSON type keeps keys in the order they were sent, so this comparison covers their order
    // as well as their names.
    std::vector<std::string> keys;
    for (const auto& [key, value] : sent[0].items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"localId", "ml", "icon", "description", "loggedAt"}));
    // One drink from the single upload and three from the bulk request.
    EXPECT_EQ(storedLogs(), 4);
    EXPECT_TRUE(outboxItems().isEmpty());
    EXPECT_TRUE(logs.contains(QStringLiteral("[DrinkSync] Queue sync completed: 3 synced")));
}

// Each way a send can go wrong ends with every drink on the backend exactly once, or on the
// failed list with the backend's reason; only a validation error puts one there.
TEST_F(DrinkSyncTest, EveryFaultEndsWithEachDrinkStoredOnceOrRefusedWithItsReason) {
    // One fault and its expected outcome. The number of drinks also picks the route: one drink
    // goes to the single endpoint, three go to the bulk endpoint, so a fault must be set on the
    // matching path.
    struct Case {
        const char* name;
        int drinks;
        std::function<void(FakeBackend&, const QStringList& ids)> fault;
        // What the first send returns while the fault is active. It is partial when drinks are
        // left to retry, or when only some were refused, and allFailed when the only drink was
        // refused.
        SyncResult first;
        qint64 minPauseMs;  // the pause the first send leaves before the next try (0: none)
        int refusedIndex;   // the drink refused as invalid, or -1
    };
    const QString bulkPath = QStringLiteral("/api/drink-logs/bulk-sync");
    const QString singlePath = QStringLiteral("/api/drink-logs");
    // Two faults look alike but end differently. An id passed to rejectLocalIds is missing from
    // the answer, so the drink stays pending and is tried again after a pause. An id passed to
    // refuseLocalIds gets a validation error, so the drink moves to the failed list and no pause
    // follows.
    const std::vector<Case> cases = {
        {"429 with Retry-After", 3,
         [&](FakeBackend& b, const QStringList&) {
             // The backend's 7 seconds replace the 2 second pause that the other temporary faults
             // lead to.
             b.fail("POST", bulkPath, {.status = 429, .body = R"({"error":{"code":"RATE_LIMITED","message":"慢点"}})",
                                       .retryAfter = "7"});
         },
         SyncResult::partial, 7000, -1},
        {"503", 3, [&](FakeBackend& b, const QStringList&) { b.fail("POST", bulkPath, {.status = 503}); },
         SyncResult::partial, 2000, -1},
        {"left out of a bulk answer", 3,
         [&](FakeBackend& b, const QStringList& ids) { b.rejectLocalIds({ids[2]}); }, SyncResult::partial, 2000, -1},
        {"late answer", 1, [&](FakeBackend& b, const QStringList&) { b.setLatency(900ms); }, SyncResult::partial,
         2000, -1},
        // Qt itself sends a request again once when a kept-alive connection drops.
        {"dropped connection", 1,
         [&](FakeBackend& b, const QStringList&) { b.fail("POST", singlePath, {.drop = true, .times = 3}); },
         SyncResult::partial, 2000, -1},
        {"refused as invalid (bulk)", 3, [&](FakeBackend& b, const QStringList& ids) { b.refuseLocalIds({ids[1]}); },
         SyncResult::partial, 0, 1},
        {"refused as invalid (single)", 1,
         [&](FakeBackend& b, const QStringList& ids) { b.refuseLocalIds({ids[0]}); }, SyncResult::allFailed, 0, 0},
    };
    signIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one account and one install, so stored logs and refused drinks from the
        // previous case have to go before new drinks are recorded.
        backend.soleDeviceUser()->drinkLogs.clear();
        tidelo::test::await(sync->clearFailedQueue());
        QStringList ids;
        for (int i = 0; i < c.drinks; ++i) ids << record(100 + i);
        // Set after recording, because some faults need the ids, and before the first send.
        c.fault(backend, ids);
        EXPECT_EQ(syncQueue(), c.first);
        if (c.minPauseMs > 0) {
            // Asserted rather than expected, because the next line dereferences the optional.
            ASSERT_TRUE(sync->nextAttemptAt());
            const qint64 pause = core.clock->now().msecsTo(*sync->nextAttemptAt());
            EXPECT_GE(pause, c.minPauseMs);
            // Up to a fifth may be added to a pause: 2000 ms allows up to 2400, and 7000 ms up to
            // 8400.
            EXPECT_LE(pause, c.minPauseMs * 6 / 5);
        } else {
            // A refused drink is no longer pending and the others were stored, so there is nothing
            // to schedule a retry for.
            EXPECT_FALSE(sync->nextAttemptAt());
        }
        // The backend is well again; the next send (the retry timer's, or the next command's).
        backend.clearFaults();
        // Latency and the two id lists are reset one by one, so that no fault reaches the second
        // send or the next case.
        backend.setLatency(0ms);
        backend.rejectLocalIds({});
        backend.refuseLocalIds({});
        // The clock has not been moved past the pause, yet this send goes out: a direct call
        // doesn't wait for the next attempt time, unlike startSending() in the retry timer test.
        const SyncResult second = syncQueue();
        // noPending is the right answer after a refusal, where the first send already emptied the
        // outbox.
        EXPECT_TRUE(second == SyncResult::success || second == SyncResult::noPending) << int(second);
        EXPECT_TRUE(outboxItems().isEmpty());
        const QList<PendingLogItem> failed = sync->failedItems();
        for (int i = 0; i < c.drinks; ++i) {
            if (i == c.refusedIndex) {
                EXPECT_EQ(storedTimes(ids[i]), 0);
                ASSERT_EQ(failed.size(), 1);
                EXPECT_EQ(failed[0].localId, ids[i]);
                EXPECT_EQ(failed[0].reason, QStringLiteral("饮水量超出范围"));
            } else {
                // The late answer is the hard case. With 900 ms of latency against a 400 ms limit,
                // the backend may have stored the drink although the service counts the try as
                // failed. The second upload then carries the same local id and must not add a
                // copy.
                EXPECT_EQ(storedTimes(ids[i]), 1) << i;
            }
        }
        if (c.refusedIndex < 0) {
            EXPECT_TRUE(failed.isEmpty());
        }
    }
}

TEST_F(DrinkSyncTest, ASendWaitsOutABusyBackendWithinItsBudgetHonouringRetryAfter) {
    signIn();
    // The budget is what lets a single send wait and try again by itself instead of returning
    // partial.
    sync->setWaitBudget(20s);
    record(100);
    record(200);
    // Two failures lead to two waits, and the third try stores both drinks. Together the waits
    // take at most 2400 + 4800 = 7200 ms, well inside the 20 seconds.
    backend.fail("POST", QStringLiteral("/api/drink-logs/bulk-sync"), {.status = 503, .times = 2});
    EXPECT_EQ(syncQueue(), SyncResult::success);
    ASSERT_EQ(waits.size(), 2);
    // Doubling, each with up to a fifth of jitter on top.
    EXPECT_GE(waits[0], 2000);
    EXPECT_LE(waits[0], 2400);
    EXPECT_GE(waits[1], 4000);
    EXPECT_LE(waits[1], 4800);
    EXPECT_EQ(storedLogs(), 2);

    waits.clear();
    record(300);
    // A fault without a repeat count hits one request, so the try after the wait succeeds.
    backend.fail("POST", QStringLiteral("/api/drink-logs"), {.status = 429, .retryAfter = "9"});
    EXPECT_EQ(syncQueue(), SyncResult::success);
    ASSERT_EQ(waits.size(), 1);
    EXPECT_GE(waits[0], 9000);

    // More than the budget: the rest waits for the next send; nothing is given up.
    waits.clear();
    record(400);
    backend.fail("POST", QStringLiteral("/api/drink-logs"), {.status = 429, .retryAfter = "60"});
    EXPECT_EQ(syncQueue(), SyncResult::partial);
    // A pause of 60 seconds can't fit into 20, so the send ends at once rather than using up its
    // budget first.
    EXPECT_TRUE(waits.isEmpty());
    EXPECT_EQ(sync->pendingCount(), 1);
    EXPECT_EQ(sync->failedCount(), 0);
}

// The app sends what the backend turned away again once the pause is over, by itself; a drink
// recorded during the pause waits for that send rather than knocking early.
TEST_F(DrinkSyncTest, WhileTheAppRunsTheRestGoesWhenThePauseIsOver) {
    signIn();
    // Enabled before the failing send, so that the pause it leaves is picked up by the timer.
    sync->enableRetryTimer(core.core->tasks());
    record(100);
    backend.fail("POST", QStringLiteral("/api/drink-logs"), {.status = 503});
    EXPECT_EQ(syncQueue(), SyncResult::partial);
    record(200);
    sync->startSending(core.core->tasks());
    // Both endpoints are counted because two pending drinks would go out as a bulk request. The
    // one request found is the first try, answered with 503.
    EXPECT_EQ(backend.count("POST", QStringLiteral("/api/drink-logs")) +
                  backend.count("POST", QStringLiteral("/api/drink-logs/bulk-sync")),
              1)
        << "nothing more during the pause";
    // Done once the acknowledged drinks have left the outbox and the send has ended.
    EXPECT_TRUE(tidelo::test::spinUntil(
        [&] { return sync->pendingCount() == 0 && core.core->tasks().running() == 0; }, 10s));
    EXPECT_EQ(storedLogs(), 2);
    EXPECT_FALSE(sync->nextAttemptAt());
}

TEST_F(DrinkSyncTest, AnOutageOfManyRunsNeverGivesUpADrink) {
    signIn();
    record(100);
    backend.stop();
    // The result is partial even though nothing got through: the drink is still pending, whereas
    // allFailed stands for a refusal.
    for (int run = 0; run < 10; ++run) EXPECT_EQ(syncQueue(), SyncResult::partial);
    EXPECT_EQ(sync->failedCount(), 0);
    ASSERT_EQ(outboxItems().size(), 1);
    // Each run counts as one attempt, and the count alone doesn't move a drink to the failed list.
    EXPECT_EQ(outboxItems()[0].retryCount, 10);

    // The stored base URL is not written again, so the backend has to come back at the same
    // address.
    backend.restart();
    EXPECT_EQ(syncQueue(), SyncResult::success);
    EXPECT_EQ(storedLogs(), 1);
    EXPECT_EQ(sync->pendingCount(), 0);
}

TEST_F(DrinkSyncTest, ADrinkRecordedWhileASendWaitsGoesWithThatSend) {
    signIn();
    record(100);
    record(150);
    // Long enough for the upload to be still open when the next drink is recorded, yet below the
    // 400 ms limit, so the answer isn't taken for a lost one.
    backend.setLatency(100ms);
    auto both = [this]() -> QCoro::Task<SyncResult> {
        // A QCoro task starts running when it is called, not when it is awaited, so the upload is
        // already under way on the next line.
        auto upload = sync->syncPendingQueue();
        // Runs while the upload waits for the backend's answer.
        record(444);
        // A second call during a send returns at once instead of uploading the same drinks in
        // parallel.
        EXPECT_EQ(co_await sync->syncPendingQueue(), SyncResult::inProgress);
        co_return co_await std::move(upload);
    };
    EXPECT_EQ(tidelo::test::await(both()), SyncResult::success);
    // The two drinks recorded before the send and the one added during it, although that one was
    // not in the first request.
    EXPECT_EQ(storedLogs(), 3);
    EXPECT_EQ(sync->pendingCount(), 0);
}

TEST_F(DrinkSyncTest, SignedOutDrinksGoOnceTheInstallSignsInWithItsDeviceId) {
    // Never signed in: nothing to sign in with, nothing sent, nothing lost.
    record(100);
    EXPECT_EQ(syncQueue(), SyncResult::skipped);
    EXPECT_TRUE(backend.requests().isEmpty());
    EXPECT_EQ(sync->pendingCount(), 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("[DrinkSync] Skip queue sync: not authenticated")));

    // Signed in once, then the tokens were lost (refused renewal, a keychain that forgot them, a
    // process without one): the device id signs the same account in again.
    signIn();
    // Read before the reset and written back after it, so the install keeps its device id but has
    // no sign-in state.
    const QString deviceId = *core.core->backendApi().deviceId();
    tidelo::test::await(core.core->backendApi().resetLocalAuthState());
    prefs().setString(QStringLiteral("backend_device_id"), deviceId);
    core.restart();
    // The old service refers to the API object of the core before the restart, so it has to be
    // built again on the new one.
    sync = std::make_unique<DrinkSyncService>(core.core->backendApi(), prefs(), *core.clock);
    // Both tokens are removed before init(), which leaves the device id as the only way to sign
    // in.
    tidelo::test::await(core.secure->remove(QStringLiteral("backend_access_token")));
    tidelo::test::await(core.secure->remove(QStringLiteral("backend_refresh_token")));
    tidelo::test::await(core.core->backendApi().init());
    record(200);
    EXPECT_EQ(syncQueue(), SyncResult::success);
    // The first sign-in was cleared from the request list by signIn(), so this is the renewed one.
    // A single user afterwards shows that it reached the same account.
    EXPECT_EQ(backend.count("POST", QStringLiteral("/auth/device")), 1);
    EXPECT_EQ(backend.users().size(), 1u);
    // The drink recorded before the first sign-in has outlasted the skipped send and the restart,
    // and goes up together with the new one.
    EXPECT_EQ(storedLogs(), 2);
}

TEST_F(DrinkSyncTest, TheQueueOfAnEarlierVersionMovesIntoTheOutboxOnceLosingNothing) {
    signIn();
    QStringList legacy;
    for (int i = 1; i <= 2; ++i)
        legacy << QString::fromStdString(Json{{"localId", "local_1_" + std::to_string(i)},
                                              {"ml", 100 * i},
                                              {"icon", "💧"},
                                              {"description", "白水"},
                                              {"loggedAt", "2026-03-05T00:0" + std::to_string(i) + ":00.000Z"},
                                              {"retryCount", 2},
                                              {"lastAttemptAt", nullptr}}
                                             .dump());
    legacy << QStringLiteral("{not json");
    prefs().setStringList(QStringLiteral("pending_drink_logs_v2"), legacy);
    // Entries of the old queue count as pending before they are moved, the unreadable one
    // included.
    EXPECT_EQ(sync->pendingCount(), 3);
    EXPECT_EQ(syncQueue(), SyncResult::success);
    // Removing the old key is what keeps a later send from moving the same drinks a second time.
    EXPECT_FALSE(prefs().contains(QStringLiteral("pending_drink_logs_v2")));
    EXPECT_EQ(storedTimes(QStringLiteral("local_1_1")), 1);
    EXPECT_EQ(storedTimes(QStringLiteral("local_1_2")), 1);
    // The unreadable entry is kept where the user can see it.
    ASSERT_EQ(sync->failedItems().size(), 1);
    // The raw text is kept as the description, and the entry is left out of the two that the log
    // line reports as moved.
    EXPECT_EQ(sync->failedItems()[0].description, QStringLiteral("{not json"));
    EXPECT_TRUE(logs.contains(QStringLiteral("[DrinkSync] Moved 2 queued drinks into the outbox")));
}

TEST_F(DrinkSyncTest, RefusedDrinksWaitUntilTheUserSendsThemAgain) {
    signIn();
    const QString id = record(100);
    backend.refuseLocalIds({id});
    EXPECT_EQ(syncQueue(), SyncResult::allFailed);
    EXPECT_EQ(syncQueue(), SyncResult::noPending) << "later runs leave the failed list alone";
    ASSERT_EQ(sync->failedItems().size(), 1);
    EXPECT_EQ(sync->failedItems()[0].ml, 100);
    // The backend's reason is saved with the drink in the preferences, not just held in memory.
    EXPECT_TRUE(prefs().getStringList(QStringLiteral("failed_drink_logs"))->at(0).contains(
        QStringLiteral("\"reason\":\"饮水量超出范围\"")));

    backend.refuseLocalIds({});
    // This puts the refused drinks back and sends them in the same call; no separate send is
    // needed.
    EXPECT_EQ(tidelo::test::await(sync->retryFailedQueue()), SyncResult::success);
    EXPECT_EQ(storedLogs(), 1);
    EXPECT_EQ(sync->failedCount(), 0);
    EXPECT_EQ(sync->pendingCount(), 0);

    const QString again = record(200);
    backend.refuseLocalIds({again});
    EXPECT_EQ(syncQueue(), SyncResult::allFailed);
    tidelo::test::await(sync->clearFailedQueue());
    // Clearing removes the key altogether rather than leaving an empty list behind.
    EXPECT_FALSE(prefs().contains(QStringLiteral("failed_drink_logs")));
    EXPECT_EQ(sync->failedCount(), 0);
}

TEST_F(DrinkSyncTest, MonthlyPullRaisesLocalDaysToTheBackendsSums) {
    signIn();
    auto& user = *backend.soleDeviceUser();
    // 3rd of March, Shanghai time: 600 + 400. The 23:30 UTC log of the 3rd is the 4th in Shanghai.
    user.drinkLogs = {{"a", {}, 600, "💧", "", "2026-03-03T01:00:00.000Z"},
                      {"b", {}, 400, "💧", "", "2026-03-03T10:00:00.000Z"},
                      {"c", {}, 300, "💧", "", "2026-03-03T23:30:00.000Z"},
                      {"d", {}, 0, "💧", "", "2026-03-02T01:00:00.000Z"}};
    // The cache holds each day twice, in the month's map and under a history key, and both must
    // agree after the merge. Day 3 has 800 here against 1000 on the backend and is raised. Day 4
    // has 900 against 300 and stays. Day 1 has no backend logs and keeps its 1500.
    prefs().setString(QStringLiteral("monthly_hits_2026_3"), QStringLiteral(R"({"3":800,"1":1500,"4":900})"));
    prefs().setInt(QStringLiteral("history_2026-03-03"), 800);
    prefs().setInt(QStringLiteral("history_2026-03-04"), 900);

    tidelo::test::await(sync->syncMonthlyLogs());

    const auto fetch = backend.requestsTo("GET", QStringLiteral("/api/drink-logs"));
    ASSERT_EQ(fetch.size(), 1);
    // The range is the whole calendar month of the clock's date, so it runs past today, the 5th.
    EXPECT_EQ(fetch[0].query.toString(),
              QStringLiteral("startDate=2026-03-01&endDate=2026-03-31&tzOffset=480&limit=500"));
    // The month object is a map; the order its keys are written in carries no meaning.
    EXPECT_EQ(QJsonDocument::fromJson(prefs().getString(QStringLiteral("monthly_hits_2026_3"))->toUtf8()).object(),
              QJsonDocument::fromJson(R"({"3":1000,"1":1500,"4":900})").object());
    EXPECT_EQ(prefs().getInt(QStringLiteral("history_2026-03-03")), 1000);
    EXPECT_EQ(prefs().getInt(QStringLiteral("history_2026-03-04")), 900) << "never lowered";
    // A day whose logs add up to 0 ml gets no entry.
    EXPECT_FALSE(prefs().contains(QStringLiteral("history_2026-03-02")));
    EXPECT_EQ(sync->lastSyncAt(), core.clock->now());
    EXPECT_TRUE(logs.contains(QStringLiteral("[DrinkSync] Fetching logs from 2026-03-01 to 2026-03-31")));
    // 600 + 400 + 300 + 0; the empty log counts as fetched.
    EXPECT_TRUE(logs.contains(QStringLiteral("[DrinkSync] Fetched 4 logs, totalMl: 1300")));
    // Days 3 and 4. Day 4 is counted even though its cached value was already higher.
    EXPECT_TRUE(logs.contains(QStringLiteral("[DrinkSync] Merged 2 days into local cache")));
}

TEST(DrinkSyncAggregate, ALateUtcLogCountsForTheNextLocalDayEastOfUtc) {
    tidelo::test::TempCore core(QDateTime(QDate(2026, 3, 5), QTime(9, 0)), QTimeZone("Asia/Tokyo"));
    // In Tokyo, 23:30 UTC on the 3rd is 08:30 on the 4th, so the first three logs all fall on day
    // 4: 250 + 100 + 50 = 400. The unreadable date, the missing date and the negative amount add
    // nothing.
    const Json logs = Json::array({Json{{"loggedAt", "2026-03-03T23:30:00.000Z"}, {"ml", 250}},
                                   Json{{"loggedAt", "2026-03-04T10:00:00+09:00"}, {"ml", 100}},
                                   Json{{"loggedAt", "2026-03-04T12:00:00"}, {"ml", 50}},  // already local
                                   Json{{"loggedAt", "yesterday"}, {"ml", 70}}, Json{{"ml", 80}},
                                   Json{{"loggedAt", "2026-03-04T12:00:00Z"}, {"ml", -5}}});
    tidelo::log::Capture logs_;
    const QHash<int, int> byDay = core.core->drinkSync()._aggregateByDate(logs);
    EXPECT_EQ(byDay, (QHash<int, int>{{4, 400}}));
    EXPECT_TRUE(logs_.contains(QStringLiteral("[DrinkSync] Failed to parse date: yesterday")));

    tidelo::test::TempCore west(QDateTime(QDate(2026, 3, 5), QTime(9, 0)), QTimeZone("America/New_York"));
    // The same instant is 18:30 on the 3rd in New York, so the day follows the core's time zone
    // and not the UTC date.
    EXPECT_EQ(west.core->drinkSync()._aggregateByDate(Json::array({logs[0]})), (QHash<int, int>{{3, 250}}));
}

TEST_F(DrinkSyncTest, AFailedPullChangesNothing) {
    signIn();
    prefs().setString(QStringLiteral("monthly_hits_2026_3"), QStringLiteral(R"({"3":800})"));
    backend.fail("GET", QStringLiteral("/api/drink-logs"), {.status = 500});
    tidelo::test::await(sync->syncMonthlyLogs());
    // The time of the last sync is set by a successful pull only, so it stays empty here.
    EXPECT_FALSE(sync->lastSyncAt());
    EXPECT_EQ(prefs().getString(QStringLiteral("monthly_hits_2026_3")), QStringLiteral(R"({"3":800})"));
    EXPECT_TRUE(logs.contains(QStringLiteral("[DrinkSync] Sync failed: ")));

    // A 200 answer whose logs are an object instead of a list counts as a failed pull too. The
    // earlier fault was used up by the first request, so this one applies to the second.
    backend.fail("GET", QStringLiteral("/api/drink-logs"), {.status = 200, .body = R"({"logs":{"x":1}})"});
    tidelo::test::await(sync->syncMonthlyLogs());
    EXPECT_FALSE(sync->lastSyncAt());
}
