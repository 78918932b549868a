#pragma once

#include <QObject>
#include <QString>

#include "providers/user_provider.h"

class QNetworkAccessManager;

namespace tidelo {

class BackendApiService;
class BackgroundTasks;
class ChatStorageService;
class Clock;
class Database;
class DebugService;
class DrinkSyncService;
class LocationService;
class MemoryService;
class NetworkGate;
class NotificationBackend;
class NotificationService;
class ObjectStore;
class PreferenceStore;
class ReminderHold;
class SecureStore;
class WeatherService;

// The process-wide services as the features see them: typed references, handed explicitly to
// whatever needs them (the screens' controllers take it as their `services` property, the
// feature providers in their constructors). The composition root (AppCore) owns every service
// and builds this view once; the features never see how the services were made or started.
class AppServices : public QObject {
    Q_OBJECT
    // The user's state as the screens bind to it.
    Q_PROPERTY(tidelo::UserProvider* user READ userPointer CONSTANT)

public:
    struct Refs {
        QString dataDir;
        Clock* clock = nullptr;
        Database* database = nullptr;
        PreferenceStore* prefs = nullptr;
        ObjectStore* objects = nullptr;
        SecureStore* secureStore = nullptr;
        BackgroundTasks* tasks = nullptr;
        QNetworkAccessManager* network = nullptr;
        NetworkGate* networkGate = nullptr;
        BackendApiService* backendApi = nullptr;
        DrinkSyncService* drinkSync = nullptr;
        WeatherService* weather = nullptr;
        LocationService* location = nullptr;
        MemoryService* memory = nullptr;
        ChatStorageService* chatStorage = nullptr;
        NotificationBackend* notificationBackend = nullptr;
        NotificationService* notifications = nullptr;
        UserProvider* user = nullptr;
    };

    explicit AppServices(Refs refs, QObject* parent = nullptr) : QObject(parent), refs_(std::move(refs)) {}

    // The debug service works on all the others, so it is made after this view and joins it then.
    void setDebug(DebugService& debug) { debug_ = &debug; }
    // The desktop app holds reminders while the person is away; other processes have none.
    void setReminderHold(ReminderHold* hold) { reminderHold_ = hold; }
    ReminderHold* reminderHold() const { return reminderHold_; }

    const QString& dataDir() const { return refs_.dataDir; }
    Clock& clock() const { return *refs_.clock; }
    Database& database() const { return *refs_.database; }
    PreferenceStore& prefs() const { return *refs_.prefs; }
    ObjectStore& objects() const { return *refs_.objects; }
    SecureStore& secureStore() const { return *refs_.secureStore; }
    BackgroundTasks& tasks() const { return *refs_.tasks; }
    QNetworkAccessManager& network() const { return *refs_.network; }
    NetworkGate& networkGate() const { return *refs_.networkGate; }
    BackendApiService& backendApi() const { return *refs_.backendApi; }
    DrinkSyncService& drinkSync() const { return *refs_.drinkSync; }
    WeatherService& weather() const { return *refs_.weather; }
    LocationService& location() const { return *refs_.location; }
    MemoryService& memory() const { return *refs_.memory; }
    ChatStorageService& chatStorage() const { return *refs_.chatStorage; }
    NotificationBackend& notificationBackend() const { return *refs_.notificationBackend; }
    NotificationService& notifications() const { return *refs_.notifications; }
    UserProvider& user() const { return *refs_.user; }
    DebugService& debug() const { return *debug_; }

    UserProvider* userPointer() const { return refs_.user; }

    // Called by the app when another process committed to the store and the user's state was
    // read again; the features that keep stored state of their own (the plan, the care circle)
    // read theirs again on changedElsewhere().
    void announceChangedElsewhere() { emit changedElsewhere(); }

signals:
    void changedElsewhere();

private:
    Refs refs_;
    DebugService* debug_ = nullptr;
    ReminderHold* reminderHold_ = nullptr;
};

}  // namespace tidelo
