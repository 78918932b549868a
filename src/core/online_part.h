#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>

#include "providers/user_online.h"

class QNetworkAccessManager;

namespace tidelo {

class AppCore;
class BackendApiService;
class BackgroundTasks;
class DebugService;
class DrinkSyncService;
class LocationService;
class NotificationBackend;
class SecureStore;
class WeatherService;
struct AppCoreOptions;
struct PlatformNotificationOptions;

// The part of the core that reaches outside the data folder: the network and the backend with the
// drink sync, the keychain, the session bus (notifications), position and weather, and what is
// built on them (the debug service). It is one object behind
// this interface, so the code that only reads and writes the store (the models, the storage, the
// user's state, the local commands) is linked without any of it: the desktop program and the
// tests link it in, the command line loads it from a module beside itself at its first use.
//
// Only pure virtual calls cross this line: the local part never refers to a symbol of the online
// one, which is what lets a program be linked without it.
class OnlinePart : public UserOnline {
public:
    ~OnlinePart() override = default;

    // The backend client's start (address, stored session): once, before any request. The
    // composition root awaits it in its start-up; an online part made later starts itself before
    // its first call that needs the session.
    virtual QCoro::Task<void> start() = 0;

    virtual QNetworkAccessManager& network() = 0;
    virtual SecureStore& secureStore() = 0;
    virtual BackendApiService& backendApi() = 0;
    virtual DrinkSyncService& drinkSync() = 0;
    virtual WeatherService& weather() = 0;
    virtual LocationService& location() = 0;
    virtual DebugService& debug() = 0;
    // Signs in or renews the session (quietly without a backend), then, when asked and signed in,
    // sends the drink outbox without waiting.
    virtual QCoro::Task<void> signIn(bool thenSendOutbox) = 0;

    // The platform's notification service (it talks to the session bus on Linux).
    virtual std::unique_ptr<NotificationBackend> createNotificationBackend(
        PlatformNotificationOptions options) = 0;
};

// Builds the online part over the core's local services (the core is fully built but for it).
using OnlinePartFactory = std::unique_ptr<OnlinePart> (*)(AppCore& core, const AppCoreOptions& options);

// How a program gets the online part: a program that links it registers its factory before main
// (online_part_linked.cpp); the command line registers a loader that opens its module. The loader
// runs once, at the first use; it returns nullptr with `error` set when the part is not there.
using OnlinePartLoader = OnlinePartFactory (*)(QString* error);
void setOnlinePartLoader(OnlinePartLoader loader);
// The factory, loaded on the first call; throws UserFacingError when it cannot be had.
OnlinePartFactory onlinePartFactory();

}  // namespace tidelo
