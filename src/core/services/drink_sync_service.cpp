/*
 * Keeps drinks in a stored pending list, uploads them in bulk and sets aside those refused too
 * often in a failed list. A run takes up the entries in one store transaction, waits for the
 * backend without holding it, and writes the outcome back in a second one, merging in whatever was
 * enqueued meanwhile. Both lists hold JSON texts, and the localId ties a stored entry to the run
 * that took it and to the backend's answer. A reset raises epoch_, so a run that resumes after a
 * wait must compare it before it writes to the store or to the shared flags.
 */
#include "services/drink_sync_service.h"

#include <QCoroTimer>
#include <QSet>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include "net/http_error.h"
#include "platform/clock.h"
#include "services/backend_api_service.h"
#include "services/drink_sync_values.h"
#include "state/intake_store.h"
#include "storage/preference_store.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

using Json = nlohmann::ordered_json;
using namespace drinksync;

namespace {

std::string s(const QString& text) {
    return text.toStdString();
}

// Throws for a missing key here and, through get(), for a value that is not a string, so a damaged
// entry is never read as one with empty text.
QString requiredString(const Json& json, const char* key) {
    if (!json.contains(key)) throw std::invalid_argument(std::string("missing \"") + key + "\"");
    return QString::fromStdString(json.at(key).get<std::string>());
}

// Parsing without exceptions turns malformed text into a value that is not an object, which ends
// as an empty id. Callers must read empty as "unknown", not as an id.
QString localIdOf(const QString& stored) {
    const Json json = Json::parse(stored.toStdString(), nullptr, false);
    if (json.is_object() && json.contains("localId") && json["localId"].is_string())
        return QString::fromStdString(json["localId"].get<std::string>());
    return {};
}

}  // namespace

QString syncResultName(SyncResult result) {
    switch (result) {
        case SyncResult::success:
            return QStringLiteral("success");
        case SyncResult::partial:
            return QStringLiteral("partial");
        case SyncResult::allFailed:
            return QStringLiteral("allFailed");
        case SyncResult::noPending:
            return QStringLiteral("noPending");
        case SyncResult::skipped:
            return QStringLiteral("skipped");
        case SyncResult::inProgress:
            return QStringLiteral("inProgress");
        case SyncResult::error:
            return QStringLiteral("error");
    }
    return QStringLiteral("error");
}

// ------------------------------------------------------------------------------------------------
// PendingLogItem

Json PendingLogItem::toJson() const {
    // An unset lastAttemptAt is written as null, which fromJson reads as unset again. A set one
    // carries no zone, so reading it back needs the zone passed to fromJson.
    return Json{{"localId", s(localId)},
                {"ml", ml},
                {"icon", s(icon)},
                {"description", s(description)},
                {"loggedAt", s(loggedAt)},
                {"retryCount", retryCount},
                {"lastAttemptAt", lastAttemptAt ? Json(s(localIsoNoZone(*lastAttemptAt))) : Json(nullptr)}};
}

PendingLogItem PendingLogItem::fromJson(const Json& json, const QTimeZone& zone) {
    if (!json.is_object()) throw std::invalid_argument("pending log is not an object");
    PendingLogItem item;
    item.localId = requiredString(json, "localId");
    // Only a JSON integer passes: 250 is accepted, while 250.0 and "250" throw.
    if (!json.contains("ml") || !json["ml"].is_number_integer())
        throw std::invalid_argument("missing integer \"ml\"");
    item.ml = json["ml"].get<int>();
    item.icon = requiredString(json, "icon");
    item.description = requiredString(json, "description");
    item.loggedAt = requiredString(json, "loggedAt");
    // Absent or null leaves the count at 0, so such an entry gets the full number of tries.
    if (json.contains("retryCount") && !json["retryCount"].is_null()) {
        if (!json["retryCount"].is_number_integer())
            throw std::invalid_argument("\"retryCount\" is not an integer");
        item.retryCount = json["retryCount"].get<int>();
    }
    // Lenient, unlike the required fields: an unreadable time leaves the field unset and the drink
    // stays usable.
    if (json.contains("lastAttemptAt") && json["lastAttemptAt"].is_string()) {
        const QDateTime t =
            parseIsoIn(QString::fromStdString(json["lastAttemptAt"].get<std::string>()), zone);
        if (t.isValid()) item.lastAttemptAt = t;
    }
    return item;
}

// Leaves out retryCount and lastAttemptAt, which are local bookkeeping.
Json PendingLogItem::toApiFormat() const {
    return Json{{"localId", s(localId)},
                {"ml", ml},
                {"icon", s(icon)},
                {"description", s(description)},
                {"loggedAt", s(loggedAt)}};
}

// ------------------------------------------------------------------------------------------------
// DrinkSyncService

DrinkSyncService::Sleep DrinkSyncService::realSleep() {
    return [](std::chrono::milliseconds delay) -> QCoro::Task<void> { co_await QCoro::sleepFor(delay); };
}

DrinkSyncService::DrinkSyncService(BackendApiService& api, PreferenceStore& prefs, Clock& clock, Sleep sleep)
    : api_(api),
      prefs_(prefs),
      clock_(clock),
      sleep_(std::move(sleep)),
      random_(QRandomGenerator::securelySeeded()) {}

// Milliseconds plus a number from 0 to 999999, for example "local_1700000000000_4211", so two
// drinks recorded in the same millisecond still differ with high probability. The id must stay the
// same for the entry's whole life, since answers and write-backs are matched by it.
QString DrinkSyncService::makeLocalId() {
    return QStringLiteral("local_%1_%2").arg(clock_.nowMs()).arg(random_.bounded(1000000));
}

QStringList DrinkSyncService::readList(const char* key) const {
    return prefs_.getStringList(QString::fromLatin1(key)).value_or(QStringList());
}

// Compares ids rather than positions, because the list may have changed since the run read it:
// with A and B taken and A, B, C stored, only C is returned. An entry without a readable id is
// kept, as nothing shows that it was part of the run.
QStringList DrinkSyncService::enqueuedSince(const QSet<QString>& taken) const {
    QStringList out;
    for (const QString& stored : readList(kPendingKey)) {
        const QString id = localIdOf(stored);
        if (id.isEmpty() || !taken.contains(id)) out.append(stored);
    }
    return out;
}

// The body has no co_await, so nothing else on this thread runs between building the entry and
// storing it.
QCoro::Task<void> DrinkSyncService::enqueuePendingLog(int ml, QString icon, QString description,
                                                      QDateTime drinkTime) {
    PendingLogItem item;
    item.localId = makeLocalId();
    item.ml = ml;
    item.icon = std::move(icon);
    item.description = std::move(description);
    // Fixed from the time of the drink, not of the upload, so a drink sent days later still counts
    // for its own day.
    item.loggedAt = backendTimestamp(drinkTime);
    int size = 0;
    // Read and written under the write lock: another process may be enqueueing at the same moment.
    prefs_.batch([&] {
        QStringList queue = readList(kPendingKey);
        queue.append(QString::fromStdString(item.toJson().dump()));
        prefs_.setStringList(QString::fromLatin1(kPendingKey), queue);
        size = static_cast<int>(queue.size());
    });
    log::line(QStringLiteral("[DrinkSync] Enqueued pending log: %1, queue size: %2")
                  .arg(item.localId, QString::number(size)));
    co_return;
}

QCoro::Task<SyncResult> DrinkSyncService::syncPendingQueue() {
    if (!api_.isSignedIn()) {
        log::line(QStringLiteral("[DrinkSync] Skip queue sync: not authenticated"));
        co_return SyncResult::skipped;
    }
    // No co_await stands between this check and setting the flag, so two calls on one thread
    // cannot both start a run and send the same entries twice.
    if (syncing_) {
        log::line(QStringLiteral("[DrinkSync] Queue sync already in progress"));
        co_return SyncResult::inProgress;
    }
    syncing_ = true;
    const quint64 epoch = epoch_;
    SyncResult result = SyncResult::error;
    std::exception_ptr failure;
    try {
        result = co_await runQueueSync();
    } catch (...) {
        // Kept instead of handled here, so that the epoch check and the release of syncing_ below
        // run for a failed run as well. Without the release, later calls would all end as
        // inProgress.
        failure = std::current_exception();
    }
    // After a reset the flag belongs to whatever sync started since.
    if (epoch != epoch_) co_return result;
    syncing_ = false;
    if (failure) {
        log::line(QStringLiteral("[DrinkSync] Queue sync error: %1").arg(describeException(failure)));
        result = SyncResult::error;
    }
    lastQueueResult_ = result;
    co_return result;
}

QCoro::Task<SyncResult> DrinkSyncService::runQueueSync() {
    QList<PendingLogItem> upload;
    QSet<QString> taken;
    int storedCount = 0;
    int givenUp = 0;
    // Entries that the backend refused often enough move to the failed queue, and the rest are
    // taken up for this run, in one transaction: a crash in between can neither lose an entry nor
    // file it twice.
    prefs_.batch([&] {
        const QStringList stored = readList(kPendingKey);
        // Set before the early return, because after the transaction an empty upload list alone
        // could mean either an empty queue or one whose entries were all given up.
        storedCount = static_cast<int>(stored.size());
        if (stored.isEmpty()) return;
        QStringList keep;
        QStringList giveUp;
        for (const QString& text : stored) {
            const PendingLogItem item =
                PendingLogItem::fromJson(Json::parse(text.toStdString()), clock_.timeZone());
            // Checked when a run starts, not when a refusal arrives: an entry refused at count 4
            // is stored with 5 and moves to the failed list on the next run, without being sent
            // again.
            if (item.retryCount >= kMaxRetryCount) {
                giveUp.append(QString::fromStdString(item.toJson().dump()));
                continue;
            }
            taken.insert(item.localId);
            upload.append(item);
            keep.append(text);
        }
        // With nothing to move, the stored list is already right. Entries taken up stay in it
        // during the upload, so a crash while waiting leaves them queued.
        if (giveUp.isEmpty()) return;
        prefs_.setStringList(QString::fromLatin1(kFailedKey), readList(kFailedKey) + giveUp);
        prefs_.setStringList(QString::fromLatin1(kPendingKey), keep);
        givenUp = static_cast<int>(giveUp.size());
    });
    if (storedCount == 0) co_return SyncResult::noPending;
    log::line(QStringLiteral("[DrinkSync] Starting queue sync: %1 items").arg(storedCount));
    if (givenUp > 0) log::line(QStringLiteral("[DrinkSync] Moved %1 items to failed queue").arg(givenUp));
    // Everything stored was just given up, so no request is sent.
    if (upload.isEmpty()) co_return SyncResult::allFailed;

    const quint64 epoch = epoch_;
    // Awaited outside any transaction, so the write lock is not held during requests and retry
    // delays.
    const BulkResult bulk = co_await _bulkSyncWithRetry(upload);
    if (epoch != epoch_) {
        // The queue was reset while the upload waited: writing the failing entries back would
        // bring drinks into a store that no longer has them.
        log::line(QStringLiteral("[DrinkSync] Queue reset during upload; result not written back"));
        co_return SyncResult::skipped;
    }

    // The queue is read again under the write lock: drinks enqueued while the upload waited for
    // the backend (by this or another process) were not part of it and stay.
    prefs_.batch([&] {
        QStringList queue;
        if (!bulk.success) {
            const QDateTime now = clock_.now();
            // Works on a copy, since the count and time change before storing. Failing entries go
            // in ahead of the newer ones, which keeps the oldest first.
            for (PendingLogItem item : bulk.failing) {
                // Only a refusal by the backend counts towards giving up; no answer never does.
                if (bulk.refused) item.retryCount += 1;
                item.lastAttemptAt = now;
                queue.append(QString::fromStdString(item.toJson().dump()));
            }
        }
        // Drops the uploaded entries by leaving them out: with A, B, C taken, B failing and D
        // enqueued meanwhile, the new queue is B, D. After a full success only D remains.
        queue.append(enqueuedSince(taken));
        prefs_.setStringList(QString::fromLatin1(kPendingKey), queue);
    });
    if (bulk.success) {
        log::line(QStringLiteral("[DrinkSync] Queue sync completed: %1 synced").arg(bulk.synced));
        co_return SyncResult::success;
    }
    log::line(QStringLiteral("[DrinkSync] Queue sync partial: %1 synced, %2 failed")
                  .arg(bulk.synced)
                  .arg(bulk.failing.size()));
    // Also the result when nothing got through, for instance after three timeouts; allFailed is
    // kept for a run that had nothing left to send.
    co_return SyncResult::partial;
}

// Takes the items by value because they must outlive the waits. The loop has no end condition;
// each path out is a co_return, at the latest when the attempts are used up.
QCoro::Task<DrinkSyncService::BulkResult> DrinkSyncService::_bulkSyncWithRetry(QList<PendingLogItem> items) {
    Json payload = Json::array();
    for (const PendingLogItem& item : items) payload.push_back(item.toApiFormat());

    for (int attempt = 1;; ++attempt) {
        // Declared outside the try because C++ forbids co_await inside a handler: the handlers
        // only set these flags, and the delay is awaited after them.
        bool retryable = false;
        bool refused = false;
        try {
            const Json answer = co_await api_.bulkSyncDrinkLogs(payload);
            const int synced = answer.contains("synced") ? intOf(answer["synced"]).value_or(0) : 0;
            // A matching count is enough for success, and idMap is then not consulted.
            if (synced == items.size()) co_return BulkResult{true, synced, {}, false};
            // On a differing count, idMap names what was stored: for A, B, C with synced 2 and A
            // and C listed, B is failing and counts as refused. Without an idMap, every item is
            // failing.
            QSet<QString> stored;
            if (answer.contains("idMap") && answer["idMap"].is_array()) {
                for (const Json& entry : answer["idMap"])
                    if (entry.is_object() && entry.contains("localId") && entry["localId"].is_string())
                        stored.insert(QString::fromStdString(entry["localId"].get<std::string>()));
            }
            QList<PendingLogItem> failing;
            for (const PendingLogItem& item : items)
                if (!stored.contains(item.localId)) failing.append(item);
            co_return BulkResult{false, synced, failing, true};
        } catch (const HttpError& e) {
            // Timeouts, lost connections and 5xx answers may pass, so they are tried again. A 4xx
            // ends the loop at once, as the same payload would be sent again.
            retryable = e.kind() == HttpError::Kind::connectTimeout ||
                        e.kind() == HttpError::Kind::receiveTimeout ||
                        e.kind() == HttpError::Kind::connectionError || e.status() >= 500;
            // A 4xx is the backend saying no to this upload; everything else says nothing about it.
            refused = e.status() >= 400 && e.status() < 500;
        } catch (...) {
            // An answer of the wrong shape: nothing is known to be stored, nor refused.
            retryable = false;
        }
        if (!retryable || attempt >= kMaxAttempts) co_return BulkResult{false, 0, items, refused};
        // Doubles per attempt: 2000 << 0 is 2000 ms and 2000 << 1 is 4000 ms. The third attempt
        // returns above, so a run waits at most 6 seconds between its requests.
        const std::chrono::milliseconds delay(2000LL << (attempt - 1));
        log::line(QStringLiteral("[DrinkSync] Retry %1 after %2ms...").arg(attempt).arg(delay.count()));
        co_await sleep_(delay);
    }
}

// Raising the epoch and clearing the flag belong together: a new run may start at once, while one
// still waiting finds the changed epoch and writes nothing. The stored lists are not touched here.
void DrinkSyncService::resetInMemoryCounters() {
    ++epoch_;
    lastSyncAt_.reset();
    lastQueueResult_.reset();
    syncing_ = false;
}

int DrinkSyncService::pendingCount() const {
    return static_cast<int>(readList(kPendingKey).size());
}

int DrinkSyncService::failedCount() const {
    return static_cast<int>(readList(kFailedKey).size());
}

// Keeps the stored order. An entry that does not parse throws, so the caller never gets a silently
// shortened list.
QList<PendingLogItem> DrinkSyncService::failedItems() const {
    QList<PendingLogItem> items;
    for (const QString& text : readList(kFailedKey))
        items.append(PendingLogItem::fromJson(Json::parse(text.toStdString()), clock_.timeZone()));
    return items;
}

// The move happens before the sign-in check in syncPendingQueue, so when signed out the drinks are
// already back in the pending list and the result is skipped.
QCoro::Task<SyncResult> DrinkSyncService::retryFailedQueue() {
    int moved = 0;
    // Back into the pending queue with a fresh count, in one transaction with emptying the failed
    // list, so a crash leaves each drink in exactly one of the two.
    prefs_.batch([&] {
        QStringList pending = readList(kPendingKey);
        for (PendingLogItem item : failedItems()) {
            // Needed for a real retry: with the old count of 5 or more, the next run would return
            // the drink to the failed list unsent. The localId stays.
            item.retryCount = 0;
            item.lastAttemptAt.reset();
            pending.append(QString::fromStdString(item.toJson().dump()));
            ++moved;
        }
        prefs_.setStringList(QString::fromLatin1(kPendingKey), pending);
        prefs_.remove(QString::fromLatin1(kFailedKey));
    });
    log::line(QStringLiteral("[DrinkSync] Moved %1 failed items back to the queue").arg(moved));
    // If a run is already waiting, this returns inProgress; the moved drinks were not taken up by
    // that run, so its write-back keeps them for the next one.
    co_return co_await syncPendingQueue();
}

// Drops the given-up drinks for good; the pending list is not touched.
QCoro::Task<void> DrinkSyncService::clearFailedQueue() {
    prefs_.remove(QString::fromLatin1(kFailedKey));
    log::line(QStringLiteral("[DrinkSync] Cleared failed queue"));
    co_return;
}

}  // namespace tidelo
