// The backend's answers, each read by the code that reads it in the app: sign-in, token renewal,
// the month's drink list, the bulk upload result, the care contacts, the friend-code look-up, the
// friend code and the plain object answers (profile, one drink). Failures go through the error
// texts a toast would show, which read the error body.
//
// Input: one byte choosing the operation, one choosing the status (2xx, 4xx, 5xx or no answer),
// then the body every request of the operation is answered with.

#include "features/community/providers/heart_provider.h"
#include "features/community/services/friend_code_contact.h"
#include "fuzz_support.h"
#include "services/backend_api_service.h"
#include "services/drink_sync_service.h"
#include "state/intake_store.h"
#include "utils/backend_api_error_message.h"

using namespace tidelo;
using tidelo::fuzz::FakeNetwork;
using Json = nlohmann::ordered_json;

namespace {

enum Operation {
    signIn,
    renewal,
    drinkList,
    bulkSync,
    contacts,
    friendLookup,
    friendCode,
    objectAnswer,
    kOperations
};

constexpr int kStatuses[] = {200, 200, 200, 201, 400, 401, 500, 0};

QString pathOf(const QNetworkRequest& request) {
    return request.url().path();
}

QCoro::Task<void> signedIn(BackendApiService& api, MemorySecureStore& secure) {
    co_await secure.write(QString::fromLatin1(BackendApiService::kAccessTokenKey),
                          QStringLiteral("access-1"));
    co_await secure.write(QString::fromLatin1(BackendApiService::kRefreshTokenKey),
                          QStringLiteral("refresh-1"));
    co_await api.init();
}

// Three queued drinks whose ids an answer can name.
void queueThreeDrinks(PreferenceStore& prefs) {
    QStringList queue;
    for (int i = 1; i <= 3; ++i) {
        PendingLogItem item;
        item.localId = QStringLiteral("local_%1").arg(i);
        item.ml = 100 * i;
        item.icon = QStringLiteral("💧");
        item.description = QStringLiteral("喝水");
        item.loggedAt = QStringLiteral("2026-03-05T0%1:00:00.000Z").arg(i);
        queue.append(QString::fromStdString(item.toJson().dump()));
    }
    prefs.setStringList(QString::fromLatin1(DrinkSyncService::kPendingKey), queue);
}

QCoro::Task<void> perform(Operation op, AppCore& core, BackendApiService& api, MemorySecureStore& secure) {
    PreferenceStore& prefs = core.prefs();
    switch (op) {
        case signIn:
            co_await api.init();
            co_await api.deviceLogin();
            break;
        case renewal:
            co_await signedIn(api, secure);
            co_await api.ensureAuthenticated();
            break;
        case drinkList: {
            co_await signedIn(api, secure);
            DrinkSyncService sync(api, prefs, core.clock(),
                                  [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
            co_await sync.syncMonthlyLogs();
            (void)IntakeStore(prefs, core.clock()).load(2000);
            break;
        }
        case bulkSync: {
            co_await signedIn(api, secure);
            queueThreeDrinks(prefs);
            DrinkSyncService sync(api, prefs, core.clock(),
                                  [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
            co_await sync.syncPendingQueue();
            (void)sync.pendingCount();
            (void)sync.failedItems();
            break;
        }
        case contacts: {
            co_await signedIn(api, secure);
            HeartProvider heart(prefs, api, core.notifications(), core.clock());
            co_await heart.load();
            tidelo::fuzz::readAllProperties(&heart);
            break;
        }
        case friendLookup: {
            co_await signedIn(api, secure);
            const CareContact contact = co_await addContactByFriendCode(
                api, QStringLiteral(" ab12cd "), QString(), QStringLiteral("family"), QStringLiteral("🐳"));
            (void)contact.toMap();
            break;
        }
        case friendCode: {
            co_await ensureCareSession(api);
            const Json answer = co_await api.getFriendCode();
            const Json rotated = co_await api.rotateFriendCode();
            (void)answer.dump();
            (void)rotated.dump();
            break;
        }
        case objectAnswer: {
            co_await signedIn(api, secure);
            Json profile = Json::object();
            profile["nickname"] = "小润";
            (void)co_await api.updateProfile(profile);
            (void)co_await api.createDrinkLog(250, QStringLiteral("💧"), QStringLiteral("喝水"),
                                              core.clock().now());
            break;
        }
        case kOperations:
            break;
    }
}

QCoro::Task<void> performAndReport(Operation op, AppCore& core, BackendApiService& api,
                                   MemorySecureStore& secure) {
    std::exception_ptr failure;
    try {
        co_await perform(op, core, api, secure);
    } catch (...) {
        failure = std::current_exception();
    }
    // What a toast would say about it: these read the error body too.
    if (failure) {
        (void)backendApiErrorMessage(failure);
        (void)careFailureMessage(failure);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tidelo::fuzz::ensureApp();
    AppCore& core = tidelo::fuzz::recycledCore(512);

    tidelo::fuzz::Input input(data, size);
    const auto op = Operation(input.byte() % kOperations);
    const int status = kStatuses[input.byte() % std::size(kStatuses)];
    const QByteArray body = input.rest();

    bool profileRefused = false;
    FakeNetwork network([&](const QNetworkRequest& request, const QByteArray&) -> FakeNetwork::Answer {
        const QString path = pathOf(request);
        if (op == renewal) {
            // The stored token is refused once; the renewal gets the fuzzer's answer; a new
            // sign-in after a failed renewal finds no backend.
            if (path == QLatin1String("/api/profile") && !profileRefused) {
                profileRefused = true;
                return {401,
                        QByteArrayLiteral("{\"error\":{\"code\":\"UNAUTHORIZED\",\"message\":\"expired\"}}")};
            }
            if (path == QLatin1String("/auth/device")) return {503, {}};
            if (path != QLatin1String("/auth/refresh")) return {200, QByteArrayLiteral("{}")};
        }
        return {status, body};
    });
    MemorySecureStore secure;
    {
        BackendApiService api(network, core.prefs(), secure);
        tidelo::fuzz::run(performAndReport(op, core, api, secure));
    }
    tidelo::fuzz::flushDeferredDeletes();
    return 0;
}
