#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

#include "utils/json.h"

namespace tidelo {

class BackendApiService;
class Clock;
class PreferenceStore;

// Outcome of a queue upload. The names are shown as they are on the debug screen.
enum class SyncResult { success, partial, allFailed, noPending, skipped, inProgress, error };
QString syncResultName(SyncResult result);

// One drink whose immediate upload failed, waiting in "pending_drink_logs_v2".
struct PendingLogItem {
    QString localId;
    int ml = 0;
    QString icon;
    QString description;
    QString loggedAt;  // UTC, ISO 8601 with "Z"
    int retryCount = 0;
    std::optional<QDateTime> lastAttemptAt;  // local time of the last failed run

    // Stored form: exactly localId, ml, icon, description, loggedAt, retryCount, lastAttemptAt.
    nlohmann::ordered_json toJson() const;
    // Throws (nlohmann type_error / std::invalid_argument) when a required key is missing or mistyped.
    static PendingLogItem fromJson(const nlohmann::ordered_json& json, const QTimeZone& zone);
    // Upload form: localId, ml, icon, description, loggedAt.
    nlohmann::ordered_json toApiFormat() const;
};

// Keeps the backend's drink log complete when single uploads fail (a persistent queue sent in
// bulk with retries, a failed queue for entries given up), and pulls the month's totals back
// into the local history, never lowering a local value.
class DrinkSyncService {
public:
    static constexpr const char* kPendingKey = "pending_drink_logs_v2";
    static constexpr const char* kFailedKey = "failed_drink_logs";
    static constexpr int kMaxRetryCount = 5;
    static constexpr int kMaxAttempts = 3;

    // Waits between upload attempts; tests pass one that does not sleep for real.
    using Sleep = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;
    static Sleep realSleep();

    DrinkSyncService(BackendApiService& api, PreferenceStore& prefs, Clock& clock, Sleep sleep = realSleep());

    QCoro::Task<void> enqueuePendingLog(int ml, QString icon, QString description, QDateTime drinkTime);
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
    // Puts every drink of the failed queue back into the pending queue with a fresh retry count,
    // then uploads the queue. Drinks leave the failed queue only this way or when the user clears it.
    QCoro::Task<SyncResult> retryFailedQueue();
    // The drinks that were given up, as stored.
    QList<PendingLogItem> failedItems() const;

    const std::optional<QDateTime>& lastSyncAt() const { return lastSyncAt_; }
    // As stored now (another process may have changed the queues).
    int pendingCount() const;
    int failedCount() const;
    // The outcome of the last queue upload that ran in this process (not a refused overlap).
    const std::optional<SyncResult>& lastQueueResult() const { return lastQueueResult_; }

    // Day of month -> ml, summed in local time (days whose logs do not parse are skipped).
    QHash<int, int> _aggregateByDate(const nlohmann::ordered_json& logs) const;

private:
    struct BulkResult {
        bool success = false;
        int synced = 0;
        QList<PendingLogItem> failing;
        // The backend answered and refused (a 4xx, or a bulk answer without these entries).
        bool refused = false;
    };

    QCoro::Task<SyncResult> runQueueSync();
    QCoro::Task<BulkResult> _bulkSyncWithRetry(QList<PendingLogItem> items);
    QString makeLocalId();
    QStringList readList(const char* key) const;
    // The stored queue minus the entries this run took up: drinks enqueued while it waited.
    QStringList enqueuedSince(const QSet<QString>& taken) const;

    BackendApiService& api_;
    PreferenceStore& prefs_;
    Clock& clock_;
    Sleep sleep_;
    std::optional<QDateTime> lastSyncAt_;
    bool syncing_ = false;
    quint64 epoch_ = 0;
    std::optional<SyncResult> lastQueueResult_;
    QRandomGenerator random_;
};

}  // namespace tidelo
