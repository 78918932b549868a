#include "services/drink_upload.h"

#include "services/backend_api_service.h"
#include "services/drink_sync_service.h"
#include "utils/background_tasks.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

namespace {

// Parameters by value: they must outlive every suspension. The services outlive every task the
// runner started (their owner waits for them).
QCoro::Task<void> upload(BackendApiService& api, DrinkSyncService& sync, DrinkLog drink, QDateTime at) {
    const quint64 epoch = sync.epoch();
    std::exception_ptr failure;
    try {
        co_await api.createDrinkLog(drink.ml, drink.icon, drink.description, at);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    log::line(QStringLiteral("DrinkLog sync failed: %1").arg(describeException(failure)));
    // All data was reset while the upload waited: the drink is gone locally.
    if (epoch != sync.epoch()) co_return;
    try {
        co_await sync.enqueuePendingLog(drink.ml, drink.icon, drink.description, at);
    } catch (...) {
        log::line(QStringLiteral("Enqueue also failed: %1").arg(describeException(std::current_exception())));
    }
}

}  // namespace

void startDrinkUpload(BackendApiService& api, DrinkSyncService& sync, BackgroundTasks& tasks, DrinkLog drink,
                      QDateTime at) {
    if (!api.isSignedIn()) return;
    tasks.start(upload(api, sync, std::move(drink), std::move(at)), QStringLiteral("DrinkLog upload"));
}

}  // namespace tidelo
