#include "app_core.h"

#include <QDir>
#include <QStandardPaths>

#include "platform/app_folders.h"
#include "services/reminder_hold.h"
#include "storage/boxes.h"
#include "storage/store_backups.h"
#include "utils/errors.h"
#include "utils/log.h"
#include "utils/owner_only.h"

namespace tidelo {

QString AppCore::resolveDataDir(const QString& fromCommandLine) {
    if (!fromCommandLine.isEmpty()) return QDir(fromCommandLine).absolutePath();
    const QString env = qEnvironmentVariable("TIDELO_DATA_DIR");
    if (!env.isEmpty()) return QDir(env).absolutePath();
    return folders::useDefaultDataDir();
}

class AppCore::UserOnlineCalls final : public UserOnline {
public:
    explicit UserOnlineCalls(AppCore& core) : core_(core) {}

    void sendOutbox() override {
        if (!core_.online_ && !backendMayAct(core_.prefs())) return;
        try {
            core_.online().sendOutbox();
        } catch (...) {
            // The drink is stored, with its entry in the outbox: a later process sends it.
            log::line(QStringLiteral("Drink upload not started: %1")
                          .arg(describeException(std::current_exception())));
        }
    }
    void mirrorProfile(nlohmann::ordered_json profile) override {
        if (!core_.online_ && !backendMayAct(core_.prefs())) return;
        try {
            core_.online().mirrorProfile(std::move(profile));
        } catch (...) {
            log::line(
                QStringLiteral("Profile sync failed: %1").arg(describeException(std::current_exception())));
        }
    }
    QCoro::Task<void> syncDrinkLogs(bool signInFirst) override {
        return core_.online().syncDrinkLogs(signInFirst);
    }
    QCoro::Task<Location> currentLocation() override { return core_.online().currentLocation(); }
    QCoro::Task<WeatherData> weatherAt(double lat, double lon) override {
        return core_.online().weatherAt(lat, lon);
    }

private:
    AppCore& core_;
};

namespace {

// The platform's notification backend, made when it is first used: it talks to the session bus,
// which a command that leaves notifications alone then never loads. Only where nothing is
// delivered from this process (a command), so made later it has no timer to miss.
class NotificationBackendOnFirstUse final : public NotificationBackend {
public:
    using Make = std::function<std::unique_ptr<NotificationBackend>()>;
    NotificationBackendOnFirstUse(Make make, BackgroundTasks& tasks)
        : make_(std::move(make)), tasks_(tasks) {}

    QString name() const override { return backend().name(); }
    QCoro::Task<void> initialize() override {
        if (backend_) co_await backend_->initialize();
        // Otherwise it is initialized when it is made.
        initialize_ = true;
    }
    QCoro::Task<bool> requestPermission() override { return backend().requestPermission(); }
    QCoro::Task<void> schedule(NotificationRequest request) override {
        return backend().schedule(std::move(request));
    }
    QCoro::Task<void> show(int id, QString title, QString body) override {
        return backend().show(id, std::move(title), std::move(body));
    }
    QCoro::Task<void> cancel(int id) override { return backend().cancel(id); }
    QCoro::Task<void> replaceRange(int first, int last, std::vector<NotificationRequest> requests) override {
        return backend().replaceRange(first, last, std::move(requests));
    }
    QCoro::Task<void> cancelAll() override { return backend().cancelAll(); }
    QCoro::Task<std::vector<PendingNotification>> pending() override { return backend().pending(); }

private:
    NotificationBackend& backend() const {
        if (!backend_) {
            backend_ = make_();
            if (initialize_) tasks_.start(backend_->initialize(), QStringLiteral("Notifications: start"));
        }
        return *backend_;
    }

    Make make_;
    BackgroundTasks& tasks_;
    mutable std::unique_ptr<NotificationBackend> backend_;
    bool initialize_ = false;
};

}  // namespace

bool AppCore::backendMayAct(const PreferenceStore& prefs) {
    if (prefs.getString(QString::fromLatin1(BackendApiService::kSessionKey)) == QStringLiteral("1"))
        return true;
    if (!prefs.getString(QString::fromLatin1(BackendApiService::kDeviceIdKey)).value_or(QString()).isEmpty())
        return true;
    // A token an early version kept among the preferences.
    return prefs.contains(QString::fromLatin1(BackendApiService::kAccessTokenKey));
}

AppCore::AppCore(AppCoreOptions options)
    : options_(std::move(options)),
      dataDir_(resolveDataDir(options_.dataDir)),
      stateDir_(folders::stateDirFor(dataDir_)),
      clock_(options_.clock ? options_.clock : std::make_shared<SystemClock>()) {
    if (!QDir().mkpath(dataDir_)) throw StoreError(QStringLiteral("无法创建数据目录 %1").arg(dataDir_));
    // Also a folder made before the data was kept private, at every start; the state folder (the
    // log) as well.
    const bool folderPrivate = ownerOnly::restrictFolder(dataDir_);
    if (options_.logToFile && QDir().mkpath(stateDir_)) {
        if (stateDir_ != dataDir_) ownerOnly::restrictFolder(stateDir_);
        log::setFile(QDir(stateDir_).filePath(QStringLiteral("tidelo.log")));
    }
    for (const QString& line : folders::takeMoveLog()) log::line(line);
    if (!folderPrivate)
        log::line(QStringLiteral("Data folder %1: cannot make it private to its owner").arg(dataDir_));
    database_ = std::make_unique<Database>(QDir(dataDir_).filePath(QStringLiteral("tidelo.db")));
    StoreBackups(*database_, dataDir_, *clock_).removeLeftovers();
    prefs_ = std::make_unique<PreferenceStore>(*database_);
    objects_ = std::make_unique<ObjectStore>(*database_);
    setUpObjectStore(*objects_);
    if (!options_.onlineOnFirstUse) online_ = onlinePartFactory()(*this, options_);
    networkGate_ = std::make_unique<NetworkGate>(!options_.holdNetwork);
    memory_ = std::make_unique<MemoryService>(*objects_, *clock_);
    chatStorage_ = std::make_unique<ChatStorageService>(*prefs_, *objects_, *clock_);
    const PlatformNotificationOptions platformNotifications{.deliver = options_.deliverNotifications};
    if (options_.notificationBackend)
        notificationBackend_ = options_.notificationBackend;
    else if (online_ || options_.deliverNotifications)
        notificationBackend_ = online().createNotificationBackend(platformNotifications);
    else
        notificationBackend_ = std::make_shared<NotificationBackendOnFirstUse>(
            [this, platformNotifications] {
                return online().createNotificationBackend(platformNotifications);
            },
            tasks_);
    notifications_ = std::make_unique<NotificationService>(*notificationBackend_, *clock_);
    // Every process lays the periodic reminders out the same way, the command line included.
    notifications_->setRestartFrom(ReminderHold::restartFromLastDrink(*prefs_));
    userOnline_ = std::make_unique<UserOnlineCalls>(*this);
    user_ = std::make_unique<UserProvider>(
        UserProvider::Services{*prefs_, *clock_, tasks_, *userOnline_, *networkGate_},
        UserProvider::Options{.weatherOnLoad = options_.weatherOnProfileLoad,
                              .syncOnLoad = options_.syncOnProfileLoad,
                              .signInBeforeSync = options_.holdNetwork});
}

void AppCore::sendOutbox() {
    userOnline_->sendOutbox();
}

OnlinePart& AppCore::online() {
    if (!online_) online_ = onlinePartFactory()(*this, options_);
    return *online_;
}

QCoro::Task<void> AppCore::startUp(StartUpOptions options) {
    initError_.clear();
    stateError_.clear();
    try {
        // The local zone and the platform's notification service, and beside it the backend
        // client, come first: everything after may schedule or upload. Both are awaited even when
        // one fails, then the first failure ends the sequence.
        std::exception_ptr setUpFailure;
        auto notificationsReady = notifications_->init();
        std::optional<QCoro::Task<void>> backendReady;
        try {
            if (online_ || options.online || options.authenticate) {
                backendReady.emplace(online().start());
            } else if (!prefs_->getString(QString::fromLatin1(BackendApiService::kSessionKey)) &&
                       !backendMayAct(*prefs_)) {
                // What the backend client's start records for an install that never signed in
                // (tokens come with a device id): no session. Later processes, the app's first
                // start among them, then need not look in the keychain either. Looked at again
                // under the write lock: a sign-in another process stored since must stay.
                prefs_->batch([this] {
                    if (!prefs_->getString(QString::fromLatin1(BackendApiService::kSessionKey)) &&
                        !backendMayAct(*prefs_))
                        prefs_->setString(QString::fromLatin1(BackendApiService::kSessionKey), QStringLiteral("0"));
                });
            }
        } catch (...) {
            setUpFailure = std::current_exception();
        }
        try {
            co_await std::move(notificationsReady);
        } catch (...) {
            if (!setUpFailure) setUpFailure = std::current_exception();
        }
        try {
            if (backendReady) co_await std::move(*backendReady);
        } catch (...) {
            if (!setUpFailure) setUpFailure = std::current_exception();
        }
        if (setUpFailure) std::rethrow_exception(setUpFailure);

        // While network work is held back (the app before its first frame) the drink sync signs
        // in first instead. A command that signs in sends what waits in the outbox (the app does
        // it after the profile load).
        if (options.authenticate && networkGate_->isOpen())
            co_await online().signIn(/*thenSendOutbox=*/!options_.syncOnProfileLoad);

        // Profile, today (with the day rollover), presets, month and streak; the provider starts
        // its own background loads.
        try {
            co_await user_->loadProfile();
        } catch (...) {
            stateError_ = describeException(std::current_exception());
            throw;
        }
        if (options.scheduleReminders) co_await scheduleProfileReminders();
    } catch (...) {
        initError_ = describeException(std::current_exception());
        log::line(QStringLiteral("Init error: %1").arg(initError_));
    }
}

QCoro::Task<void> AppCore::scheduleProfileReminders() {
    const UserProfile& profile = user_->profile();
    if (!profile.onboardingCompleted || !profile.notificationsEnabled) co_return;
    co_await notifications_->scheduleReminders(profile.wakeTime, profile.bedTime, profile.reminderIntervalMin,
                                               profile.reminderStyle);
}

// Members are destroyed in reverse order of declaration, so the class must declare the stores
// before the services that hold references to them.
AppCore::~AppCore() = default;

}  // namespace tidelo
