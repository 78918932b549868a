#include "app_core.h"

#include <QCryptographicHash>
#include <QDir>
#include <QNetworkAccessManager>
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

namespace {

QString keychainService(const QString& dataDir) {
    // The default install uses the plain name; another data folder gets its own credentials.
    if (folders::isDefaultDataDir(dataDir)) return QStringLiteral("Tidelo");
    const QByteArray hash =
        QCryptographicHash::hash(dataDir.toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
    return QStringLiteral("Tidelo-") + QString::fromLatin1(hash);
}

}  // namespace

AppCore::AppCore(AppCoreOptions options)
    : dataDir_(resolveDataDir(options.dataDir)),
      stateDir_(folders::stateDirFor(dataDir_)),
      clock_(options.clock ? options.clock : std::make_shared<SystemClock>()) {
    if (!QDir().mkpath(dataDir_)) throw StoreError(QStringLiteral("无法创建数据目录 %1").arg(dataDir_));
    // Also a folder made before the data was kept private, at every start; the state folder (the
    // log) as well.
    const bool folderPrivate = ownerOnly::restrictFolder(dataDir_);
    if (options.logToFile && QDir().mkpath(stateDir_)) {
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
    secure_ = options.secureStore ? options.secureStore
                                  : std::make_shared<KeychainSecureStore>(keychainService(dataDir_));
    network_ = std::make_unique<QNetworkAccessManager>();
    networkGate_ = std::make_unique<NetworkGate>(!options.holdNetwork);
    backendApi_ = std::make_unique<BackendApiService>(*network_, *prefs_, *secure_);
    backendApi_->setTimeouts(options.backendConnectTimeout, options.backendReceiveTimeout);
    drinkSync_ = std::make_unique<DrinkSyncService>(
        *backendApi_, *prefs_, *clock_,
        options.syncRetrySleep ? options.syncRetrySleep : DrinkSyncService::realSleep());
    drinkSync_->setWaitBudget(options.drinkUploadWait);
    if (options.retryDrinkUploads) drinkSync_->enableRetryTimer(tasks_);
    backendApi_->setZoneOffset([clock = clock_] { return clock->now().offsetFromUtc() / 60; });
    weather_ = std::make_unique<WeatherService>(*network_, *prefs_, *clock_,
                                                options.weatherOrigins.value_or(WeatherService::Origins{}));
    location_ = options.positionSource
                    ? std::make_unique<LocationService>(*options.positionSource, std::chrono::seconds(10))
                    : std::make_unique<LocationService>();
    memory_ = std::make_unique<MemoryService>(*objects_, *clock_);
    chatStorage_ = std::make_unique<ChatStorageService>(*prefs_, *objects_, *clock_);
    notificationBackend_ = options.notificationBackend
                               ? options.notificationBackend
                               : std::shared_ptr<NotificationBackend>(createPlatformNotificationBackend(
                                     *database_, *clock_, {.deliver = options.deliverNotifications}));
    notifications_ = std::make_unique<NotificationService>(*notificationBackend_, *clock_);
    // Every process lays the periodic reminders out the same way, the command line included.
    notifications_->setRestartFrom(ReminderHold::restartFromLastDrink(*prefs_));
    user_ = std::make_unique<UserProvider>(
        UserProvider::Services{*prefs_, *clock_, tasks_, *backendApi_, *drinkSync_, *location_, *weather_,
                               *networkGate_},
        UserProvider::Options{.weatherOnLoad = options.weatherOnProfileLoad,
                              .syncOnLoad = options.syncOnProfileLoad,
                              .signInBeforeSync = options.holdNetwork});
    syncOnProfileLoad_ = options.syncOnProfileLoad;
    services_ = std::make_unique<AppServices>(AppServices::Refs{.dataDir = dataDir_,
                                                                .clock = clock_.get(),
                                                                .database = database_.get(),
                                                                .prefs = prefs_.get(),
                                                                .objects = objects_.get(),
                                                                .secureStore = secure_.get(),
                                                                .tasks = &tasks_,
                                                                .network = network_.get(),
                                                                .networkGate = networkGate_.get(),
                                                                .backendApi = backendApi_.get(),
                                                                .drinkSync = drinkSync_.get(),
                                                                .weather = weather_.get(),
                                                                .location = location_.get(),
                                                                .memory = memory_.get(),
                                                                .chatStorage = chatStorage_.get(),
                                                                .notificationBackend = notificationBackend_.get(),
                                                                .notifications = notifications_.get(),
                                                                .user = user_.get()});
    debug_ = std::make_unique<DebugService>(*services_);
    services_->setDebug(*debug_);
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
        auto backendReady = backendApi_->init();
        try {
            co_await std::move(notificationsReady);
        } catch (...) {
            setUpFailure = std::current_exception();
        }
        try {
            co_await std::move(backendReady);
        } catch (...) {
            if (!setUpFailure) setUpFailure = std::current_exception();
        }
        if (setUpFailure) std::rethrow_exception(setUpFailure);

        // While network work is held back (the app before its first frame) the drink sync signs
        // in first instead.
        if (options.authenticate && networkGate_->isOpen()) {
            co_await backendApi_->tryAuthenticate();
            // A command that signs in sends what waits in the outbox (the app does it after the
            // profile load).
            if (!syncOnProfileLoad_ && backendApi_->isSignedIn()) drinkSync_->startSending(tasks_);
        }

        // Profile, today (with the day rollover), presets, month and streak; the provider starts
        // its own background loads.
        try {
            co_await user_->loadProfile();
        } catch (...) {
            stateError_ = describeException(std::current_exception());
            throw;
        }
        const UserProfile& profile = user_->profile();
        if (options.scheduleReminders && profile.onboardingCompleted && profile.notificationsEnabled) {
            co_await notifications_->scheduleReminders(profile.wakeTime, profile.bedTime,
                                                       profile.reminderIntervalMin, profile.reminderStyle);
        }
    } catch (...) {
        initError_ = describeException(std::current_exception());
        log::line(QStringLiteral("Init error: %1").arg(initError_));
    }
}

AppCore::~AppCore() = default;

}  // namespace tidelo
