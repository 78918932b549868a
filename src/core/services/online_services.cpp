// The online part (see online_part.h): the services that talk to the network, the keychain, the
// session bus and the position source, built over the core's local ones.

#include <QCryptographicHash>
#include <QNetworkAccessManager>

#include "app_core.h"
#include "platform/app_folders.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

namespace {

QString keychainService(const QString& dataDir) {
    // The default install uses the plain name; another data folder gets its own credentials.
    if (folders::isDefaultDataDir(dataDir)) return QStringLiteral("Tidelo");
    // Twelve hex digits, 48 bits of the hash, keep the name short. The same path text always gives
    // the same name, so changing the hash, the length or the way the path is spelled would leave
    // stored credentials under a name no longer looked up.
    const QByteArray hash =
        QCryptographicHash::hash(dataDir.toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
    return QStringLiteral("Tidelo-") + QString::fromLatin1(hash);
}

// Owns the network-facing services and wires them to the core. The backend client has to be
// started before use: normally the owner awaits start(), but with onlineOnFirstUse the sending and
// syncing methods below do it themselves when startsItself() says so.
class OnlineServices final : public OnlinePart {
public:
    OnlineServices(AppCore& core, const AppCoreOptions& options)
        : core_(core),
          madeOnFirstUse_(options.onlineOnFirstUse),
          secure_(options.secureStore
                      ? options.secureStore
                      : std::make_shared<KeychainSecureStore>(keychainService(core.dataDir()))),
          backendApi_(network_, core.prefs(), *secure_),
          drinkSync_(backendApi_, core.prefs(), core.clock(),
                     options.syncRetrySleep ? options.syncRetrySleep : DrinkSyncService::realSleep()),
          weather_(network_, core.prefs(), core.clock(),
                   options.weatherOrigins.value_or(WeatherService::Origins{})),
          location_(options.positionSource
                        ? std::make_unique<LocationService>(*options.positionSource, std::chrono::seconds(10))
                        : std::make_unique<LocationService>()) {
        backendApi_.setTimeouts(options.backendConnectTimeout, options.backendReceiveTimeout);
        drinkSync_.setWaitBudget(options.drinkUploadWait);
        if (options.retryDrinkUploads) drinkSync_.enableRetryTimer(core.tasks());
        // Minutes east of UTC: 28800 s gives 480, and -12600 s gives -210. The clock is asked at
        // each call, so a daylight-saving change is picked up. The lambda holds a reference to the
        // core's clock, which must outlive the client.
        backendApi_.setZoneOffset([&clock = core.clock()] { return clock.now().offsetFromUtc() / 60; });
    }

    QCoro::Task<void> start() override {
        co_await backendApi_.init();
        // Set only once init() has finished; if it throws, the flag stays false and the next step
        // that starts itself tries again.
        started_ = true;
    }

    QNetworkAccessManager& network() override { return network_; }
    SecureStore& secureStore() override { return *secure_; }
    BackendApiService& backendApi() override { return backendApi_; }
    DrinkSyncService& drinkSync() override { return drinkSync_; }
    WeatherService& weather() override { return weather_; }
    LocationService& location() override { return *location_; }

    DebugService& debug() override {
        // Built on the first request and kept for later ones. Designated initialisers must follow
        // the order in which the fields of Services are declared.
        if (!debug_)
            debug_ = std::make_unique<DebugService>(
                DebugService::Services{.dataDir = core_.dataDir(),
                                       .clock = core_.clock(),
                                       .database = core_.database(),
                                       .prefs = core_.prefs(),
                                       .objects = core_.objects(),
                                       .secureStore = *secure_,
                                       .backendApi = backendApi_,
                                       .drinkSync = drinkSync_,
                                       .notificationBackend = core_.notificationBackend(),
                                       .notifications = core_.notifications()});
        return *debug_;
    }

    QCoro::Task<void> signIn(bool thenSendOutbox) override {
        co_await backendApi_.tryAuthenticate();
        // The sign-in attempt may end without a session, so the state is checked afterwards. The
        // sending is not awaited, and signIn returns without waiting for it.
        if (thenSendOutbox && backendApi_.isSignedIn()) drinkSync_.startSending(core_.tasks());
    }

    std::unique_ptr<NotificationBackend> createNotificationBackend(
        PlatformNotificationOptions options) override {
        return createPlatformNotificationBackend(core_.database(), core_.clock(), options);
    }

    // --- UserOnline
    void sendOutbox() override {
        if (!startsItself()) {
            drinkSync_.startSending(core_.tasks());
            return;
        }
        // The start has to be awaited, which a void method cannot do, so start and sending run as
        // a background task. The lambda takes self as a parameter instead of capturing it:
        // parameters are copied into the coroutine frame, while captures would vanish with the
        // temporary lambda at the first suspension. The object itself must outlive the task.
        core_.tasks().start(
            [](OnlineServices* self) -> QCoro::Task<void> {
                co_await self->start();
                self->drinkSync_.startSending(self->core_.tasks());
            }(this),
            QStringLiteral("DrinkLog upload"));
    }
    void mirrorProfile(nlohmann::ordered_json profile) override {
        const bool startFirst = startsItself();
        // When no start is due, a signed-out state drops the profile at once, without a task. When
        // one is due, the question is left to the task, after the client has started.
        if (!startFirst && !backendApi_.isSignedIn()) return;
        core_.tasks().start(
            [](OnlineServices* self, nlohmann::ordered_json map, bool startFirst) -> QCoro::Task<void> {
                if (startFirst) co_await self->start();
                // Asked when the task runs, so it covers the case skipped above.
                if (self->backendApi_.isSignedIn()) co_await self->backendApi_.updateProfile(std::move(map));
            }(this, std::move(profile), startFirst),
            QStringLiteral("Profile sync"));
    }
    QCoro::Task<void> syncDrinkLogs(bool signInFirst) override {
        // The order matters: the client is started, then signed in if asked, then the pending
        // queue is worked off before the month's logs are synced. An exception in one step skips
        // the rest.
        if (startsItself()) co_await start();
        if (signInFirst) co_await backendApi_.tryAuthenticate();
        co_await drinkSync_.syncPendingQueue();
        co_await drinkSync_.syncMonthlyLogs();
    }
    QCoro::Task<Location> currentLocation() override { return location_->getCurrentLocation(); }
    QCoro::Task<WeatherData> weatherAt(double lat, double lon) override {
        return weather_.getWeather(lat, lon);
    }

private:
    // Made by a step after the start-up (a local command's drink to send): the backend client is
    // started before its first call, which the start-up does otherwise.
    bool startsItself() const { return madeOnFirstUse_ && !started_; }

    // Held by reference, so the core must outlive this object and the tasks it starts.
    AppCore& core_;
    const bool madeOnFirstUse_;
    // The one network access manager of the process; every HttpClient is built over it.
    QNetworkAccessManager network_;
    // Members are built in the order declared and destroyed in reverse. The network manager and
    // this store therefore come before the backend client that is given them, and the client
    // before drinkSync_; reordering them would pass on unbuilt objects.
    std::shared_ptr<SecureStore> secure_;
    BackendApiService backendApi_;
    DrinkSyncService drinkSync_;
    WeatherService weather_;
    std::unique_ptr<LocationService> location_;
    // Declared after the services it is given, so it is destroyed before them.
    std::unique_ptr<DebugService> debug_;
    bool started_ = false;
};

}  // namespace

// The result is built but not started. Unless onlineOnFirstUse is set, the caller must await
// start() itself, because startsItself() is then false throughout.
std::unique_ptr<OnlinePart> createOnlinePart(AppCore& core, const AppCoreOptions& options) {
    return std::make_unique<OnlineServices>(core, options);
}

}  // namespace tidelo
