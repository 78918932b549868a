#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include "ai/ai_service.h"
#include "ai/chat_storage_service.h"
#include "ai/memory_service.h"
#include "online_part.h"
#include "platform/clock.h"
#include "platform/notification_backend.h"
#include "providers/user_provider.h"
#include "services/backend_api_service.h"
#include "services/debug_service.h"
#include "services/drink_sync_service.h"
#include "services/location_service.h"
#include "services/notification_service.h"
#include "services/weather_service.h"
#include "storage/database.h"
#include "storage/object_store.h"
#include "storage/preference_store.h"
#include "storage/secure_store.h"
#include "utils/background_tasks.h"
#include "utils/network_gate.h"

class QNetworkAccessManager;

namespace tidelo {

struct AppCoreOptions {
    // Folder holding tidelo.db. Empty: resolveDataDir("") decides.
    QString dataDir;
    // Injected by tests; the real clock otherwise.
    std::shared_ptr<Clock> clock;
    // Injected by tests; the platform keychain otherwise.
    std::shared_ptr<SecureStore> secureStore;
    // Write the debug log into the data folder.
    bool logToFile = true;
    // Injected by tests: the wait between drink upload attempts (real timers otherwise).
    DrinkSyncService::Sleep syncRetrySleep;
    // Injected by tests (RecordingNotificationBackend); the platform's notification service otherwise.
    std::shared_ptr<NotificationBackend> notificationBackend;
    // Deliver due notifications from this process (the desktop app). A command leaves that to the
    // app and only edits the schedule.
    bool deliverNotifications = false;
    // Injected by tests (a fake position source, or none); the platform's source otherwise.
    std::optional<LocationService::SourceFactory> positionSource;
    // Where the weather services are when no preference names them; the public services
    // otherwise. Tests point them at a dead loopback port so nothing ever leaves the machine.
    std::optional<WeatherService::Origins> weatherOrigins;
    // Start the weather-and-goal load whenever the profile is loaded (the app). The command line
    // turns it off: a one-shot command must not wait for a position fix and a forecast it does
    // not show (`tidelo weather` asks for them itself).
    bool weatherOnProfileLoad = true;
    // Start the drink queue upload and the monthly pull after each profile load (the app). A
    // one-shot command leaves the queue alone: a backend outage must not count against queued
    // drinks once per command.
    bool syncOnProfileLoad = true;
    // How long a backend request may wait for a connection and for the answer. A one-shot command
    // keeps these short: its drink is stored first, and what cannot be sent goes into the queue.
    // How long one send of the drink outbox may wait out "not now" answers (busy, no answer)
    // before it leaves the rest for later, and whether this process sends that rest again when
    // the pause is over (the app does; a one-shot command leaves it to the next process).
    std::chrono::milliseconds drinkUploadWait{0};
    bool retryDrinkUploads = true;
    std::chrono::milliseconds backendConnectTimeout{15000};
    std::chrono::milliseconds backendReceiveTimeout{60000};
    // Hold network work (sign-in, sync, forecasts) back until networkGate().open(): the desktop
    // app lets it go once its first screen is on show. Everything else is online from the start.
    bool holdNetwork = false;
    // Make the online part (network, backend, drink sync, keychain, session bus, position,
    // weather: see OnlinePart) at its first use instead of with the core. The command line does:
    // a command that stays local then never loads it. Whether a local step needs it is told from
    // the store (backendMayAct), never from the keychain.
    bool onlineOnFirstUse = false;
};

// The composition root of everything below the UI: it creates each process-wide service exactly
// once, in dependency order, and hands references down. The app and the command line each build
// one; tests build their own on a temporary folder. Nothing in the core reaches for a global.
class AppCore {
public:
    // Opens the store (throws StoreError with a user-facing message when it cannot be used).
    explicit AppCore(AppCoreOptions options);
    ~AppCore();
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    // --data-dir, else $TIDELO_DATA_DIR, else the platform's app data folder.
    static QString resolveDataDir(const QString& fromCommandLine);

    const QString& dataDir() const { return dataDir_; }
    // Where the log and the window's state are (see folders::stateDirFor).
    const QString& stateDir() const { return stateDir_; }
    Clock& clock() { return *clock_; }
    Database& database() { return *database_; }
    PreferenceStore& prefs() { return *prefs_; }
    ObjectStore& objects() { return *objects_; }
    BackgroundTasks& tasks() { return tasks_; }
    NetworkGate& networkGate() { return *networkGate_; }
    MemoryService& memory() { return *memory_; }
    ChatStorageService& chatStorage() { return *chatStorage_; }
    NotificationBackend& notificationBackend() { return *notificationBackend_; }
    NotificationService& notifications() { return *notifications_; }
    UserProvider& user() { return *user_; }

    // The online part's services: each makes the part first when it is not made yet (and throws
    // UserFacingError when it cannot be loaded).
    OnlinePart& online();
    bool onlineMade() const { return online_ != nullptr; }
    SecureStore& secureStore() { return online().secureStore(); }
    // The one network access manager of the process; every HttpClient is built over it.
    QNetworkAccessManager& network() { return online().network(); }
    BackendApiService& backendApi() { return online().backendApi(); }
    DrinkSyncService& drinkSync() { return online().drinkSync(); }
    WeatherService& weather() { return online().weather(); }
    LocationService& location() { return online().location(); }
    DebugService& debug() { return online().debug(); }
    // What AppCoreOptions said (the online part is built from them).
    const AppCoreOptions& options() const { return options_; }

    // Whether the backend could be reached for this install at all, told from the store alone: a
    // stored session, or a device id to sign in again with. Without either, nothing is ever sent
    // (a drink's outbox entry waits for a sign-in), so a local step need not load the online part.
    static bool backendMayAct(const PreferenceStore& prefs);
    // Sends the drink outbox without waiting, when this install could send anything at all.
    void sendOutbox();

    struct StartUpOptions {
        // Lay out the periodic reminders when onboarding is complete and reminders are on. The
        // command line turns this off: reading the state must not rewrite the schedule.
        bool scheduleReminders = true;
        // Make sure of a backend session before the profile load (sign in or renew; with network
        // work held back, the drink sync does it when it is let go). Commands that
        // work locally leave it off: a stored session is enough to upload, and a backend that
        // does not answer must not hold up a drink.
        bool authenticate = true;
        // Start the online part (the backend client's session) as part of the start-up; with
        // onlineOnFirstUse, only then is it made here. A local command leaves it off.
        bool online = true;
    };
    // The start-up sequence below the UI (the app runs it behind its loading screen, the command
    // line before its command): each step awaited in turn; a failure ends the sequence, is logged
    // as "Init error: {error}" and is kept in initError(). Never throws.
    QCoro::Task<void> startUp(StartUpOptions options);
    QCoro::Task<void> startUp() { return startUp(StartUpOptions{}); }
    // Lays out the periodic reminders from the loaded profile when onboarding is complete and
    // reminders are on (the start-up's last step; the window runs it after its first frame).
    QCoro::Task<void> scheduleProfileReminders();
    // The failure that ended the last startUp(), or empty.
    const QString& initError() const { return initError_; }
    // The same when it was the user's stored state that could not be read; empty otherwise.
    const QString& stateError() const { return stateError_; }

private:
    // The user's state's calls to the online part (UserOnline), made for it on first use.
    class UserOnlineCalls;

    AppCoreOptions options_;
    QString dataDir_;
    QString stateDir_;
    std::shared_ptr<Clock> clock_;
    std::unique_ptr<Database> database_;
    std::unique_ptr<PreferenceStore> prefs_;
    std::unique_ptr<ObjectStore> objects_;
    BackgroundTasks tasks_;
    // Its debug service refers to the controllers below but does nothing with them when they go.
    std::unique_ptr<OnlinePart> online_;
    std::unique_ptr<NetworkGate> networkGate_;
    std::unique_ptr<MemoryService> memory_;
    std::unique_ptr<ChatStorageService> chatStorage_;
    std::shared_ptr<NotificationBackend> notificationBackend_;
    std::unique_ptr<NotificationService> notifications_;
    std::unique_ptr<UserOnlineCalls> userOnline_;
    // Controllers last: they use the services above and go before them.
    std::unique_ptr<UserProvider> user_;
    QString initError_;
    QString stateError_;
};

}  // namespace tidelo
