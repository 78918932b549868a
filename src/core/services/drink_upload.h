#pragma once

#include <QCoroTask>
#include <QDateTime>

#include "models/drink_log.h"

namespace tidelo {

class BackendApiService;
class BackgroundTasks;
class DrinkSyncService;

// Sends one newly recorded drink (of today or an earlier day) to the backend without waiting,
// when a session is stored; a failed upload goes into the sync queue. Without a session the
// drink exists only locally, as every drink does then.
void startDrinkUpload(BackendApiService& api, DrinkSyncService& sync, BackgroundTasks& tasks, DrinkLog drink,
                      QDateTime at);

}  // namespace tidelo
