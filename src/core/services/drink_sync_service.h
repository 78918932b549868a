#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "state/drink_outbox.h"
#include "utils/json.h"

namespace tidelo {

class BackendApiService;
class BackgroundTasks;
class Clock;
class PreferenceStore;

// Outcome of a queue upload. The names are shown as they are on the debug screen.
enum class SyncResult { success, partial, allFailed, noPending, skipped, inProgress, error };
QString syncResultName(SyncResult result);

// Sends the outbox (DrinkOutbox) to the backend and pulls the month's totals back into the local
// history, never lowering a local value.
//
// Sending: the oldest drinks first, one upload for a single drink and bulk requests of at most
// kBatchSize otherwise, each drink with its identity, so the backend stores it once however often
// it arrives. A drink leaves the outbox only when the backend acknowledged it. Only an answer
// that says a drink can never be accepted (a validation error, for the request or for that entry)
// is a refusal: the drink moves to the failed list with the reason. Everything else (429, 5xx, no
// answer, a time-out, an entry a bulk answer left out) is "not now": the drinks stay and the next
// try waits (the backend's Retry-After, else a doubling pause, with jitter), never giving one up.
class DrinkSyncService : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kPendingKey = DrinkOutbox::kLegacyPendingKey;
    static constexpr const char* kFailedKey = DrinkOutbox::kFailedKey;
    // Our backend stores at most this many drinks per bulk request.
    static constexpr int kBatchSize = 500;
    // The pause after the first "not now" without Retry-After; it doubles up to kMaxPause.
    static constexpr std::chrono::milliseconds kFirstPause{2000};
    static constexpr std::chrono::milliseconds kMaxPause{5 * 60 * 1000};

    // Waits between upload attempts; tests pass one that does not sleep for real.
    using Sleep = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;
    static Sleep realSleep();

    DrinkSyncService(BackendApiService& api, PreferenceStore& prefs, Clock& clock, Sleep sleep = realSleep());
    ~DrinkSyncService();

    // How long one send may wait out "not now" answers before it leaves the rest for later (0:
    // never waits; what is left goes with the retry timer or the next send).
    void setWaitBudget(std::chrono::milliseconds budget) { waitBudget_ = budget; }
    // While this process runs, what was left for later is sent again when its pause is over (the
    // app). Started tasks run on `tasks`.
    void enableRetryTimer(BackgroundTasks& tasks);
    // Sends the outbox now, without waiting: after a drink was recorded (it is in the outbox
    // already), and after a sign-in. Nothing happens while a pause the backend asked for runs.
    void startSending(BackgroundTasks& tasks);

    // Sends the outbox. Signs in with the stored device id first when no session is held but the
    // install has one (the tokens were lost, or a keychain-less process has none of its own).
    QCoro::Task<SyncResult> syncPendingQueue();
    // Never throws; failures are logged.
    QCoro::Task<void> syncMonthlyLogs();
    // Forgets the last sync time and results, and disowns every upload or pull still on the wire:
    // what they bring back afterwards is not written (the store they started from was reset).
    void resetInMemoryCounters();
    // Changes with every resetInMemoryCounters(); work that spans an await compares it before
    // writing what it brought back.
    quint64 epoch() const { return epoch_; }
    QCoro::Task<void> clearFailedQueue();
    // Puts every drink of the failed list back into the outbox, then sends it. Drinks leave the
    // failed list only this way or when the user clears it.
    QCoro::Task<SyncResult> retryFailedQueue();
    // The drinks that were refused, as stored, each with its reason.
    QList<PendingLogItem> failedItems() const;

    const std::optional<QDateTime>& lastSyncAt() const { return lastSyncAt_; }
    // As stored now (another process may have changed them).
    int pendingCount() const;
    int failedCount() const;
    // The outcome of the last queue upload that ran in this process (not a refused overlap).
    const std::optional<SyncResult>& lastQueueResult() const { return lastQueueResult_; }
    // When this process will try again after "not now" (none while nothing waits for a pause).
    const std::optional<QDateTime>& nextAttemptAt() const { return nextAttemptAt_; }

    // Day of month -> ml, summed in local time (days whose logs do not parse are skipped).
    QHash<int, int> _aggregateByDate(const nlohmann::ordered_json& logs) const;

private:
    // What one request told about the drinks it carried.
    struct Outcome {
        QStringList acknowledged;
        QList<std::pair<QString, QString>> refused;  // localId, reason
        QStringList notNow;
        // For "not now": the backend's Retry-After, if it gave one.
        std::optional<std::chrono::milliseconds> retryAfter;
        // The whole request was refused as invalid; its drinks are tried one by one.
        bool splitUp = false;
    };

    QCoro::Task<SyncResult> runQueueSync();
    QCoro::Task<Outcome> sendOne(PendingLogItem item);
    QCoro::Task<Outcome> sendBulk(QList<PendingLogItem> items);
    std::chrono::milliseconds pauseAfter(const Outcome& outcome);
    void armRetryTimer(std::chrono::milliseconds delay);
    int zoneOffsetMinutes() const;

    BackendApiService& api_;
    PreferenceStore& prefs_;
    Clock& clock_;
    Sleep sleep_;
    DrinkOutbox outbox_;
    std::chrono::milliseconds waitBudget_{0};
    std::optional<QDateTime> lastSyncAt_;
    std::optional<QDateTime> nextAttemptAt_;
    bool syncing_ = false;
    bool again_ = false;  // asked to send while a send ran: it goes round once more
    int pauses_ = 0;      // "not now" rounds in a row, for the doubling pause
    quint64 epoch_ = 0;
    std::optional<SyncResult> lastQueueResult_;
    BackgroundTasks* retryTasks_ = nullptr;
    std::unique_ptr<QTimer> retryTimer_;
    QRandomGenerator random_;
};

}  // namespace tidelo
