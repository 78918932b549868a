#pragma once

// Core classes (QtCore only, no QML) that every part of the UI sees, made visible to QML under
// their own names: the user's provider with its list models, and the process's services, which
// the app object hands to the screens by name and the screens to their controllers (typed
// required properties). A feature's own core classes are declared in its module (see the
// feature's *_qml_types.h); its controllers carry QML_ELEMENT themselves.

#include <QtQml/qqml.h>

#include "service_types.h"

namespace tidelo::qmltypes {

// The day's drinks as UserProvider.logModel hands them to the list views.
struct DrinkLogListModelForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::DrinkLogListModel)
    QML_NAMED_ELEMENT(DrinkLogListModel)
    QML_UNCREATABLE("The user's provider owns the day's drink list")
};

// The count and the row signals the app's list models share.
struct RowListModelForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::RowListModel)
    QML_ANONYMOUS
};

// The cups as UserProvider.presetModel hands them to the list views.
struct DrinkPresetListModelForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::DrinkPresetListModel)
    QML_NAMED_ELEMENT(DrinkPresetListModel)
    QML_UNCREATABLE("The user's provider owns the cup list")
};

struct UserProviderForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::UserProvider)
    QML_NAMED_ELEMENT(UserProvider)
    QML_UNCREATABLE("The one UserProvider is owned by the app core")
};

// The services, built once by the app core (or the desktop app).
struct ClockForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::Clock)
    QML_NAMED_ELEMENT(Clock)
    QML_UNCREATABLE("Built once by the app")
};

struct DatabaseForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::Database)
    QML_NAMED_ELEMENT(Database)
    QML_UNCREATABLE("Built once by the app")
};

struct BackgroundTasksForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::BackgroundTasks)
    QML_NAMED_ELEMENT(BackgroundTasks)
    QML_UNCREATABLE("Built once by the app")
};

struct PreferenceStoreForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::PreferenceStore)
    QML_NAMED_ELEMENT(PreferenceStore)
    QML_UNCREATABLE("Built once by the app")
};

struct ObjectStoreForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::ObjectStore)
    QML_NAMED_ELEMENT(ObjectStore)
    QML_UNCREATABLE("Built once by the app")
};

struct SecureStoreForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::SecureStore)
    QML_NAMED_ELEMENT(SecureStore)
    QML_UNCREATABLE("Built once by the app")
};

struct NetworkAccessManagerForeign {
    Q_GADGET
    QML_FOREIGN(QNetworkAccessManager)
    QML_NAMED_ELEMENT(NetworkAccessManager)
    QML_UNCREATABLE("Built once by the app")
};

struct BackendApiServiceForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::BackendApiService)
    QML_NAMED_ELEMENT(BackendApiService)
    QML_UNCREATABLE("Built once by the app")
};

struct DrinkSyncServiceForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::DrinkSyncService)
    QML_NAMED_ELEMENT(DrinkSyncService)
    QML_UNCREATABLE("Built once by the app")
};

struct MemoryServiceForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::MemoryService)
    QML_NAMED_ELEMENT(MemoryService)
    QML_UNCREATABLE("Built once by the app")
};

struct ChatStorageServiceForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::ChatStorageService)
    QML_NAMED_ELEMENT(ChatStorageService)
    QML_UNCREATABLE("Built once by the app")
};

struct NotificationServiceForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::NotificationService)
    QML_NAMED_ELEMENT(NotificationService)
    QML_UNCREATABLE("Built once by the app")
};

struct DebugServiceForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::DebugService)
    QML_NAMED_ELEMENT(DebugService)
    QML_UNCREATABLE("Built once by the app")
};

struct ReminderHoldForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::ReminderHold)
    QML_NAMED_ELEMENT(ReminderHold)
    QML_UNCREATABLE("Built once by the app")
};

}  // namespace tidelo::qmltypes
