#pragma once

// Every process-wide object a screen may hand its controllers (AppCore builds each once), for the
// generated meta-object code of the controllers that take them as typed properties: one
// Q_MOC_INCLUDE of this header instead of a list in each.

#include <QNetworkAccessManager>

#include "ai/chat_storage_service.h"
#include "ai/memory_service.h"
#include "platform/clock.h"
#include "providers/user_provider.h"
#include "services/backend_api_service.h"
#include "services/debug_service.h"
#include "services/drink_sync_service.h"
#include "services/notification_service.h"
#include "services/reminder_hold.h"
#include "storage/database.h"
#include "storage/object_store.h"
#include "storage/preference_store.h"
#include "storage/secure_store.h"
#include "utils/background_tasks.h"
