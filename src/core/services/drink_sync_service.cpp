/*
 * Guards the queue upload so that one send runs at a time, and answers the questions other code
 * asks about waiting and refused drinks. A send sets a flag, runs the upload loop, then clears the
 * flag and keeps the outcome. A reset raises the epoch, and a send that finds a different epoch on
 * its return leaves the shared state alone. Retrying refused drinks moves them back into the
 * outbox first and then takes the same guarded path.
 */
#include "services/drink_sync_service.h"

#include <QCoroTimer>
#include <QTimeZone>

#include "platform/clock.h"
#include "services/backend_api_service.h"
#include "storage/preference_store.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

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
    // Reached only by a value outside the enumerators.
    return QStringLiteral("error");
}

DrinkSyncService::Sleep DrinkSyncService::realSleep() {
    // The delay is taken by value, so the coroutine frame holds its own copy while it is
    // suspended.
    return [](std::chrono::milliseconds delay) -> QCoro::Task<void> { co_await QCoro::sleepFor(delay); };
}

DrinkSyncService::DrinkSyncService(BackendApiService& api, PreferenceStore& prefs, Clock& clock, Sleep sleep)
    : api_(api),
      prefs_(prefs),
      clock_(clock),
      sleep_(std::move(sleep)),
      outbox_(prefs),
      random_(QRandomGenerator::securelySeeded()) {}

DrinkSyncService::~DrinkSyncService() = default;

QCoro::Task<SyncResult> DrinkSyncService::syncPendingQueue() {
    if (syncing_) {
        // The send that runs reads the outbox again until it is empty, so this drink goes with it.
        log::line(QStringLiteral("[DrinkSync] Queue sync already in progress"));
        co_return SyncResult::inProgress;
    }
    syncing_ = true;
    // Taken before the first suspension: a reset during the upload must show up as a difference
    // afterwards.
    const quint64 epoch = epoch_;
    SyncResult result = SyncResult::error;
    std::exception_ptr failure;
    try {
        result = co_await runQueueSync();
    } catch (...) {
        // Kept rather than rethrown, so the flag is still cleared below; otherwise each later send
        // would answer inProgress.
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

void DrinkSyncService::resetInMemoryCounters() {
    // Example: a send starts at epoch 0, a reset makes it 1 and a second send sets the flag. When
    // the first resumes, 0 differs from 1, so it does not clear the second one's flag.
    ++epoch_;
    lastSyncAt_.reset();
    lastQueueResult_.reset();
    nextAttemptAt_.reset();
    pauses_ = 0;
    if (retryTimer_) retryTimer_->stop();
    syncing_ = false;
}

int DrinkSyncService::pendingCount() const {
    // The legacy list counts too, since its drinks move into the outbox only when a send runs: 2
    // in the outbox and 3 there give 5.
    return outbox_.count() + int(prefs_.getStringList(QString::fromLatin1(kPendingKey)).value_or(QStringList()).size());
}

int DrinkSyncService::failedCount() const {
    return outbox_.failedCount();
}

QList<PendingLogItem> DrinkSyncService::failedItems() const {
    return outbox_.failed(clock_.timeZone());
}

QCoro::Task<SyncResult> DrinkSyncService::retryFailedQueue() {
    // Back into the outbox in one transaction with emptying the failed list, so a crash leaves
    // each drink in exactly one of the two.
    const int moved = outbox_.requeueFailed(clock_.timeZone());
    log::line(QStringLiteral("[DrinkSync] Moved %1 failed items back to the queue").arg(moved));
    // Unlike startSending, this does not wait for a running pause. If another send is under way
    // the result is inProgress, with the drinks already back in the outbox.
    co_return co_await syncPendingQueue();
}

QCoro::Task<void> DrinkSyncService::clearFailedQueue() {
    outbox_.clearFailed();
    log::line(QStringLiteral("[DrinkSync] Cleared failed queue"));
    co_return;
}

}  // namespace tidelo
