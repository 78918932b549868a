/*
 * Talks to the backend over HTTP and keeps the install's session: an access token, a refresh token
 * and a device id. Requests pass through send(), which loads the stored credentials first; the
 * client's hooks then add the access token and answer a 401 with one renewal and one repeat. A
 * renewal is shared inside the process and guarded by a folder lock between processes, and falls
 * back to signing in by device id. New tokens go to memory first and are then written to the
 * secure store, with a session flag in the preferences. The endpoint methods build a body or query
 * and check the shape of the answer.
 */
#include "services/backend_api_service.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>

#include "models/json_fields.h"
#include "storage/folder_lock.h"
#include "storage/preference_store.h"
#include "storage/secure_store.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

using Json = BackendApiService::Json;
using namespace std::chrono_literals;

namespace {

QByteArray dump(const Json& json) {
    return QByteArray::fromStdString(json.dump());
}

// Turns a response body into JSON or throws BackendFormatError, with `what` naming the request in
// the message. The nesting depth is checked on the raw text, before the parser sees it.
Json parseBody(const HttpResponse& response, const QString& what) {
    if (jsonfield::tooDeepAt(std::string_view(response.body.constData(), size_t(response.body.size()))))
        throw BackendFormatError(QStringLiteral("%1: answer is nested too deeply").arg(what));
    // The last argument turns parser exceptions off, so malformed or empty text comes back as a
    // discarded value, which is tested next.
    Json json = Json::parse(response.body.constData(), response.body.constData() + response.body.size(),
                            nullptr, false);
    if (json.is_discarded()) throw BackendFormatError(QStringLiteral("%1: answer is not JSON").arg(what));
    return json;
}

// Reads a field that must be present and be a string; an empty string passes. contains() is false
// for anything but an object, so an answer that is a list fails with the same error instead of a
// JSON type error.
QString requiredText(const Json& answer, const char* key, const QString& what) {
    if (!answer.contains(key) || !answer[key].is_string())
        throw BackendFormatError(
            QStringLiteral("%1: answer has no text \"%2\"").arg(what, QLatin1String(key)));
    return QString::fromStdString(answer[key].get<std::string>());
}

QString pathOf(const HttpRequest& request) {
    return QUrl(request.url).path();
}

}  // namespace

// Converts to UTC with milliseconds, so the sender's zone does not matter: 09:30 at UTC+1 is
// written as 08:30:00.000Z.
QString backendTimestamp(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

BackendApiService::BackendApiService(QNetworkAccessManager& network, PreferenceStore& prefs,
                                     SecureStore& secure)
    : network_(network), prefs_(prefs), secure_(secure) {}

BackendApiService::~BackendApiService() = default;

// A stored value that is blank after trimming counts as not set, so "  " selects the built-in
// address. `fromPreference` may be null when the caller does not care which one was used.
QUrl BackendApiService::configuredBaseUrl(bool* fromPreference) const {
    const std::optional<QString> stored = prefs_.getString(QString::fromLatin1(kBaseUrlKey));
    const bool useStored = stored && !stored->trimmed().isEmpty();
    if (fromPreference) *fromPreference = useStored;
    return QUrl(useStored ? stored->trimmed() : QStringLiteral(TIDELO_BACKEND_URL));
}

// Once the client exists its address wins over the preference. A changed preference therefore
// shows here only after init() or resetLocalAuthState() has handed it to the client.
QUrl BackendApiService::baseUrl() const {
    return client_ ? client_->baseUrl() : configuredBaseUrl();
}

HttpClient& BackendApiService::client() {
    // Made on first use so that a caller that runs before init() still reaches the configured
    // backend; init() then only loads the session.
    if (!client_) {
        HttpClientOptions options;
        options.baseUrl = configuredBaseUrl();
        options.headers = {{"Content-Type", "application/json"}};
        options.connectTimeout = connectTimeout_;
        options.receiveTimeout = receiveTimeout_;
        // A backend that drips its answer a byte at a time never trips the receive time-out.
        options.totalTimeout = connectTimeout_ + 2 * receiveTimeout_;
        // The largest answers (a month of drinks, the plaza's pages) are far below this.
        options.maxBodyBytes = kMaxAnswerBytes;
        client_ = std::make_unique<HttpClient>(network_, options, requestHook(), errorHook());
    }
    return *client_;
}

// The token is looked up at each request, not when the client is built, so a renewed token is used
// without rebuilding anything. The lambda holds `this`, so the service must outlive every client
// given this hook, including one from createProxyClient().
HttpRequestHook BackendApiService::requestHook() {
    return [this](HttpRequest& request) {
        if (accessToken_) request.setHeader("Authorization", "Bearer " + accessToken_->toUtf8());
    };
}

HttpErrorHook BackendApiService::errorHook() {
    return [this](HttpError error) { return onError(std::move(error)); };
}

QCoro::Task<void> BackendApiService::init() {
    if (initialised_) co_return;
    // Set before the first suspension, so a second call returns at once, even while the first is
    // still reading credentials.
    initialised_ = true;
    bool fromPreference = false;
    const QUrl url = configuredBaseUrl(&fromPreference);
    // The client may already exist with an address read earlier, so the current one is set
    // explicitly.
    client().setBaseUrl(url);
    deviceId_ = prefs_.getString(QString::fromLatin1(kDeviceIdKey));
    // With the session flag in the preferences the secure store is not read here; that waits for
    // loadCredentials() before the first request. Without the flag the credentials are read now,
    // and recordSession() writes it.
    if (const std::optional<QString> session = prefs_.getString(QString::fromLatin1(kSessionKey)))
        sessionStored_ = *session == QStringLiteral("1");
    else
        co_await loadCredentials();
    log::line(QStringLiteral("BackendApiService: init baseUrl=%1 (%2), signedIn=%3")
                  .arg(url.toString(),
                       fromPreference ? QStringLiteral("from preference backend_base_url")
                                      : QStringLiteral("built-in default"),
                       isSignedIn() ? QStringLiteral("true") : QStringLiteral("false")));
}

// Reads both tokens into memory once. They are held in locals until both reads are done, so a read
// that throws leaves the members untouched and a later call tries again.
QCoro::Task<void> BackendApiService::loadCredentials() {
    if (credentialsLoaded_) co_return;
    std::optional<QString> access = co_await readCredential(secure_, prefs_, QString::fromLatin1(kAccessTokenKey));
    std::optional<QString> refresh = co_await readCredential(secure_, prefs_, QString::fromLatin1(kRefreshTokenKey));
    // Two callers may read at once: the first to finish sets the tokens, and whatever a request
    // changed since (a sign-in, a renewal) is newer than the second's read.
    if (credentialsLoaded_) co_return;
    credentialsLoaded_ = true;
    accessToken_ = std::move(access);
    refreshToken_ = std::move(refresh);
    // The preference follows the store (data from before it; a keychain emptied meanwhile).
    recordSession();
}

// Derives the flag from the access token alone and writes only when the stored value differs,
// which spares a store write on each token save.
void BackendApiService::recordSession() {
    const QString session = accessToken_ ? QStringLiteral("1") : QStringLiteral("0");
    if (prefs_.getString(QString::fromLatin1(kSessionKey)) != session)
        prefs_.setString(QString::fromLatin1(kSessionKey), session);
}

// The request hook reads the token synchronously, so the credentials must be in memory before the
// client sends. Calling the client directly would skip that step.
QCoro::Task<HttpResponse> BackendApiService::send(HttpRequest request) {
    co_await loadCredentials();
    co_return co_await client().send(std::move(request));
}

// Offers a replacement response for a failed request, or nothing. Only a 401 with a refresh token
// at hand is handled, and only once per request: the copy sent again carries a mark, so a second
// 401 ends here instead of renewing in a loop.
QCoro::Task<std::optional<HttpResponse>> BackendApiService::onError(HttpError error) {
    const bool repeated = error.request().extra.value(QString::fromLatin1(kRepeatedAfterRenewal)).toBool();
    if (error.status() != 401 || !refreshToken_ || repeated) co_return std::nullopt;
    std::exception_ptr failure;
    try {
        // Awaited into a value first: g++ 12 can lose the frame of a co_await inside a condition.
        const bool renewed = co_await _refreshAccessToken();
        if (renewed) {
            HttpRequest again = error.request();
            again.extra.insert(QString::fromLatin1(kRepeatedAfterRenewal), true);
            if (accessToken_) again.setHeader("Authorization", "Bearer " + accessToken_->toUtf8());
            co_return co_await client().send(std::move(again));
        }
    } catch (...) {
        // The try block also covers the repeated request, so an error of that second attempt is
        // logged here too and no replacement is returned.
        failure = std::current_exception();
    }
    if (failure) log::line(QStringLiteral("Token refresh failed: %1").arg(describeException(failure)));
    co_return std::nullopt;
}

// Returns true when a usable access token is in memory afterwards. The first caller runs the
// renewal and the others wait on the shared Renewal, so five simultaneous 401s cause one round. If
// storing fails, the first caller gets the exception and the waiting ones get false.
QCoro::Task<bool> BackendApiService::_refreshAccessToken() {
    co_await loadCredentials();
    if (!refreshToken_) co_return false;
    if (renewal_) {
        // Every 401 that arrives while a renewal runs waits for that same renewal.
        // The frame keeps the renewal alive; the awaiter only points at it (a temporary with a
        // non-trivial destructor inside co_await is not safe with g++ 12).
        const std::shared_ptr<Renewal> shared = renewal_;
        // await_resume() reads the result without a check, so the result must be set before a
        // waiter is resumed.
        struct Awaiter {
            Renewal* renewal;
            bool await_ready() const noexcept { return renewal->result.has_value(); }
            void await_suspend(std::coroutine_handle<> h) { renewal->waiters.push_back(h); }
            bool await_resume() const noexcept { return *renewal->result; }
        };
        const bool result = co_await Awaiter{shared.get()};
        co_return result;
    }
    auto renewal = std::make_shared<Renewal>();
    renewal_ = renewal;
    bool ok = false;
    std::exception_ptr failure;
    try {
        ok = co_await runRenewal();
    } catch (...) {
        // Storing the tokens failed. The round is over all the same: left registered, it would
        // hold every waiting caller and every later 401 for good.
        failure = std::current_exception();
    }
    // The comparison matters because resetLocalAuthState() can drop the pointer while this round
    // is suspended, and another round may have been registered since; that one must stay.
    if (renewal_ == renewal) renewal_.reset();
    renewal->result = ok;
    // The round is unregistered and its result set before anyone resumes, so a resumed caller that
    // meets a new 401 starts a fresh round. Moving the list out first keeps the loop valid
    // whatever the resumed code does.
    for (auto waiter : std::exchange(renewal->waiters, {})) waiter.resume();
    if (failure) std::rethrow_exception(failure);
    co_return ok;
}

// The lock file sits beside the preference database, so processes that share the database share
// the lock.
QString BackendApiService::renewalLockPath() const {
    return QFileInfo(prefs_.database().path()).dir().filePath(QStringLiteral("backend-renewal.lock"));
}

// Tries three ways to a session in order: tokens another process has stored, the refresh token,
// then the device id. The lock is a local of this coroutine, so it lives until the new tokens are
// stored.
QCoro::Task<bool> BackendApiService::runRenewal() {
    // One renewal at a time per data folder (the app, a second window and every command share the
    // tokens through the credential store): a backend lets each refresh token work once, so a
    // process that renewed with a token another one has just spent would be refused, and took
    // the install's session down with it. The one that waited reads what the holder stored.
    const std::optional<QString> refusedAccess = accessToken_;
    // `refusedAccess` is copied before this wait because it is how a finished renewal is
    // recognised. Two processes hold a1 and r1; the first renews to a2 and r2. The second then
    // reads a2, sees that it differs from a1 and takes both over without spending r1 again.
    FolderLock lock(renewalLockPath());
    if (!co_await lock.acquire(45s)) log::line(QStringLiteral("Token renewal: going on without the folder lock"));
    std::optional<QString> storedAccess;
    std::optional<QString> storedRefresh;
    try {
        storedAccess = co_await readCredential(secure_, prefs_, QString::fromLatin1(kAccessTokenKey));
        storedRefresh = co_await readCredential(secure_, prefs_, QString::fromLatin1(kRefreshTokenKey));
    } catch (...) {
        // An unreadable store counts as an empty one: the renewal goes on with the refresh token
        // in memory.
        storedAccess.reset();
        storedRefresh.reset();
    }
    if (storedAccess && !storedAccess->isEmpty() && storedAccess != refusedAccess) {
        accessToken_ = storedAccess;
        if (storedRefresh && !storedRefresh->isEmpty()) refreshToken_ = storedRefresh;
        recordSession();
        log::line(QStringLiteral("Token renewal: another process of this install renewed first"));
        co_return true;
    }
    // The stored refresh token is preferred even when the access token is unchanged, since it may
    // be newer than the one in memory.
    if (storedRefresh && !storedRefresh->isEmpty()) refreshToken_ = storedRefresh;
    if (!refreshToken_) co_return false;

    HttpClientOptions options;
    options.baseUrl = baseUrl();
    options.headers = {{"Content-Type", "application/json"}};
    options.connectTimeout = 15s;
    options.receiveTimeout = 30s;
    options.totalTimeout = 75s;
    options.maxBodyBytes = 64 * 1024;  // two tokens
    HttpClient plain(network_, options);  // no hooks: a 401 here must not renew again

    // Counts renewal requests about to be sent; taking over another process's tokens returns
    // earlier and is not counted.
    ++renewalCount_;
    bool refused = false;
    std::exception_ptr unexpected;
    try {
        Json body = Json::object();
        body["refreshToken"] = refreshToken_->toStdString();
        const HttpResponse response =
            co_await plain.send(HttpRequest::post(QStringLiteral("/auth/refresh"), dump(body)));
        const Json answer = parseBody(response, QStringLiteral("/auth/refresh"));
        accessToken_ = requiredText(answer, "accessToken", QStringLiteral("/auth/refresh"));
        // A backend that lets each refresh token work once sends its successor along.
        if (answer.is_object() && answer.contains("refreshToken") && answer["refreshToken"].is_string())
            refreshToken_ = QString::fromStdString(answer["refreshToken"].get<std::string>());
        co_await _saveTokens();
        co_return true;
    } catch (const HttpError& e) {
        // Without an answer (backend down, time-out) the tokens stay; the next request tries again.
        refused = !e.isNoAnswer();
        if (!refused) log::line(QStringLiteral("Token refresh failed: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        // C++ does not allow co_await inside a catch handler, so the handlers only note what
        // happened and the device sign-in runs after them.
        unexpected = std::current_exception();
    }
    // Only silence from the backend leaves here, with both tokens kept for a later attempt.
    if (!refused && !unexpected) co_return false;
    if (unexpected)
        log::line(QStringLiteral("Token refresh unexpected error: %1").arg(describeException(unexpected)));
    // The refresh token is spent or revoked, but the backend still knows this install by its
    // device id: signing in with it keeps the install signed in (and its account).
    if (deviceId_) {
        bool noAnswer = false;
        try {
            co_await signInByDevice(plain);
            co_return true;
        } catch (const HttpError& e) {
            noAnswer = e.isNoAnswer();
            log::line(QStringLiteral("Device sign-in after a refused renewal failed: %1")
                          .arg(QString::fromUtf8(e.what())));
        } catch (...) {
            log::line(QStringLiteral("Device sign-in after a refused renewal failed: %1")
                          .arg(describeException(std::current_exception())));
        }
        // Silence during the sign-in proves nothing about the session either, so the tokens stay.
        if (noAnswer) co_return false;
    }
    // Reached without a device id, or when the sign-in failed other than by silence. The tokens
    // are forgotten in memory and, through _saveTokens(), in the store. The device id stays, so a
    // later deviceLogin() can still send it.
    accessToken_.reset();
    refreshToken_.reset();
    co_await _saveTokens();
    co_return false;
}

// Makes the stores match memory: a token that is not set is removed from the secure store, so this
// also ends a session. The flag comes last and is reached only if both credential steps succeeded.
// A missing device id leaves the stored one alone.
QCoro::Task<void> BackendApiService::_saveTokens() {
    co_await storeCredential(QString::fromLatin1(kAccessTokenKey), accessToken_);
    co_await storeCredential(QString::fromLatin1(kRefreshTokenKey), refreshToken_);
    if (deviceId_) prefs_.setString(QString::fromLatin1(kDeviceIdKey), *deviceId_);
    recordSession();
}

// The plain copy is removed only after the secure store has finished; if that throws, the copy
// survives.
QCoro::Task<void> BackendApiService::storeCredential(QString name, std::optional<QString> value) {
    if (value) {
        co_await secure_.write(name, *value);
    } else {
        co_await secure_.remove(name);
    }
    // A copy an earlier installation kept in the plain preference store goes away either way: the
    // secure store is now the one place of the credential.
    if (prefs_.contains(name)) prefs_.remove(name);
}

// Checks a known access token with a cheap request whose answer is ignored. The client's error
// hook may already renew and repeat that request, so success can mean a fresh token. Whatever HTTP
// error remains leads to the device sign-in, a 401 only after one more renewal attempt.
QCoro::Task<void> BackendApiService::ensureAuthenticated() {
    co_await loadCredentials();
    if (accessToken_) {
        bool unauthorised = false;
        try {
            co_await get(QStringLiteral("/api/profile"));
            co_return;
        } catch (const HttpError& e) {
            unauthorised = e.status() == 401;
        }
        if (unauthorised && co_await _refreshAccessToken()) co_return;
    }
    co_await deviceLogin();
}

// For callers that can work offline: every failure is logged and none is passed on.
QCoro::Task<void> BackendApiService::tryAuthenticate() {
    std::exception_ptr failure;
    try {
        co_await ensureAuthenticated();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        log::line(QStringLiteral("Backend auth failed (offline mode): %1").arg(describeException(failure)));
}

// Returns the refusal code of a failed sign-up, or an empty string for any other failure. A 403
// with the body {"error":{"code":"INVITE_REQUIRED"}} gives INVITE_REQUIRED; the same body with a
// 500, or a code outside the three below, gives nothing. Rethrowing is how the type of a stored
// exception is examined.
QString BackendApiService::signUpRefusalOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const HttpError& e) {
        if (e.status() != 403 || !e.response()) return {};
        const QByteArray& body = e.response()->body;
        const auto json = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
        if (!json.is_object() || !json.contains("error") || !json["error"].is_object()) return {};
        const Json& error = json["error"];
        const QString code = error.contains("code") && error["code"].is_string()
                                 ? QString::fromStdString(error["code"].get<std::string>())
                                 : QString();
        if (code == QLatin1String("INVITE_REQUIRED") || code == QLatin1String("INVITE_INVALID") ||
            code == QLatin1String("REGISTRATION_CLOSED"))
            return code;
    } catch (...) {
    }
    return {};
}

QCoro::Task<Json> BackendApiService::deviceLogin() {
    co_await loadCredentials();
    co_return co_await signInByDevice(client());
}

// Shared by deviceLogin(), which passes the main client, and runRenewal(), which passes one
// without hooks. Without a device id the field is left out, and the id in the answer becomes this
// install's.
QCoro::Task<Json> BackendApiService::signInByDevice(HttpClient& via) {
    Json body = Json::object();
    if (deviceId_) body["deviceId"] = deviceId_->toStdString();
    if (!inviteCode_.isEmpty()) body["inviteCode"] = inviteCode_.toStdString();
    if (zoneOffset_) body["tzOffset"] = zoneOffset_();
    const QString what = QStringLiteral("/auth/device");
    HttpRequest request = HttpRequest::post(what, dump(body));
    // A 401 of the sign-in itself is its answer, not a reason to renew.
    request.extra.insert(QString::fromLatin1(kRepeatedAfterRenewal), true);
    HttpResponse response;
    std::exception_ptr failure;
    try {
        response = co_await via.send(std::move(request));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Overwritten on every failure, so a time-out after an invite refusal clears the old code.
        // The invite code itself is kept for the next attempt and dropped only once a response has
        // arrived.
        signUpRefusal_ = signUpRefusalOf(failure);
        std::rethrow_exception(failure);
    }
    signUpRefusal_.clear();
    inviteCode_.clear();
    Json answer = parseBody(response, what);
    if (!answer.is_object()) throw BackendFormatError(what + QStringLiteral(": answer is not an object"));
    // All three texts are read before any member changes, so an answer that lacks one of them
    // throws and leaves the current session as it was.
    const QString access = requiredText(answer, "accessToken", what);
    const QString refresh = requiredText(answer, "refreshToken", what);
    const QString device = requiredText(answer, "deviceId", what);
    accessToken_ = access;
    refreshToken_ = refresh;
    deviceId_ = device;
    // Set before the tokens are saved, because saving suspends: a loadCredentials() still reading
    // the store then finds the flag and discards its older values.
    credentialsLoaded_ = true;
    co_await _saveTokens();
    const Json isNew = answer.value("isNewUser", Json());
    log::line(QStringLiteral("BackendApiService: deviceLogin OK (new=%1)")
                  .arg(QString::fromStdString(isNew.is_null() ? std::string("null") : isNew.dump())));
    co_return answer;
}

// Forgets the session in memory only; nothing is removed from the secure store or the preferences
// here. The address is read again so that a changed preference takes effect.
QCoro::Task<void> BackendApiService::resetLocalAuthState() {
    credentialsLoaded_ = true;  // forgotten, not to be read again by this process
    accessToken_.reset();
    refreshToken_.reset();
    deviceId_.reset();
    // Does not stop a round in progress: its coroutine owns a share of the Renewal and still
    // resumes its waiters.
    renewal_.reset();
    const QUrl url = configuredBaseUrl();
    client().setBaseUrl(url);
    log::line(QStringLiteral("BackendApiService: resetLocalAuthState, baseUrl=%1").arg(url.toString()));
    co_return;
}

// Builds a separate client for the assistant with longer time-outs but the same hooks, so it
// shares the session. Trailing slashes are cut first so the joined path has no double slash. The
// address is fixed at this moment; a later change needs a new client.
std::unique_ptr<HttpClient> BackendApiService::createProxyClient() {
    QString base = baseUrl().toString();
    while (base.endsWith(u'/')) base.chop(1);
    HttpClientOptions options;
    options.baseUrl = QUrl(base + QStringLiteral("/api/ai/"));
    options.headers = {{"Content-Type", "application/json"}};
    options.connectTimeout = 30s;
    options.receiveTimeout = 120s;
    // The assistant's answer stream: its reader stops at 4 MB with its own message first.
    options.totalTimeout = 10min;
    options.maxBodyBytes = 8 * 1024 * 1024;
    return std::make_unique<HttpClient>(network_, options, requestHook(), errorHook());
}

// ------------------------------------------------------------------------------------------------
// Generic requests and operations

QCoro::Task<HttpResponse> BackendApiService::get(QString path, QUrlQuery query) {
    co_return co_await send(HttpRequest::get(std::move(path), std::move(query)));
}

// No body sends zero bytes, while a JSON null would be sent as the text "null".
QCoro::Task<HttpResponse> BackendApiService::post(QString path, std::optional<Json> body) {
    co_return co_await send(HttpRequest::post(std::move(path), body ? dump(*body) : QByteArray()));
}

QCoro::Task<HttpResponse> BackendApiService::put(QString path, Json body) {
    co_return co_await send(HttpRequest::put(std::move(path), dump(body)));
}

QCoro::Task<HttpResponse> BackendApiService::del(QString path) {
    co_return co_await send(HttpRequest::del(std::move(path)));
}

// For endpoints that answer with a JSON object; anything else throws. The label, such as "GET
// /api/drink-logs", leaves out the query and has to be built before the request is moved away.
QCoro::Task<Json> BackendApiService::object(HttpRequest request) {
    const QString what = QString::fromLatin1(request.method) + u' ' + pathOf(request);
    const HttpResponse response = co_await send(std::move(request));
    Json answer = parseBody(response, what);
    if (!answer.is_object()) throw BackendFormatError(what + QStringLiteral(": answer is not an object"));
    co_return answer;
}

QCoro::Task<Json> BackendApiService::updateProfile(Json profileMap) {
    co_return co_await object(HttpRequest::put(QStringLiteral("/api/profile"), dump(profileMap)));
}

QCoro::Task<Json> BackendApiService::createDrinkLog(int ml, QString icon, QString description,
                                                    QDateTime loggedAt, QString localId,
                                                    std::optional<int> tzOffsetMinutes) {
    // A braced list of pairs that each start with a string becomes a JSON object, not an array.
    // The optional fields are added afterwards, so an absent one is missing from the body instead
    // of empty or null.
    Json body{{"ml", ml},
              {"icon", icon.toStdString()},
              {"description", description.toStdString()},
              {"loggedAt", backendTimestamp(loggedAt).toStdString()}};
    if (!localId.isEmpty()) body["localId"] = localId.toStdString();
    if (tzOffsetMinutes) body["tzOffset"] = *tzOffsetMinutes;
    co_return co_await object(HttpRequest::post(QStringLiteral("/api/drink-logs"), dump(body)));
}

QCoro::Task<Json> BackendApiService::getDrinkLogs(QString startDate, QString endDate, int tzOffsetMinutes,
                                                  int limit) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("startDate"), startDate);
    query.addQueryItem(QStringLiteral("endDate"), endDate);
    query.addQueryItem(QStringLiteral("tzOffset"), QString::number(tzOffsetMinutes));
    query.addQueryItem(QStringLiteral("limit"), QString::number(limit));
    co_return co_await object(HttpRequest::get(QStringLiteral("/api/drink-logs"), query));
}

// `logs` is placed in the body unchecked, so its shape is up to the caller.
QCoro::Task<Json> BackendApiService::bulkSyncDrinkLogs(Json logs, std::optional<int> tzOffsetMinutes) {
    Json body = Json::object();
    body["logs"] = std::move(logs);
    if (tzOffsetMinutes) body["tzOffset"] = *tzOffsetMinutes;
    co_return co_await object(HttpRequest::post(QStringLiteral("/api/drink-logs/bulk-sync"), dump(body)));
}

QCoro::Task<Json> BackendApiService::getFriendCode() {
    co_return co_await object(HttpRequest::get(QStringLiteral("/api/care/friend-code")));
}

QCoro::Task<Json> BackendApiService::rotateFriendCode() {
    co_return co_await object(HttpRequest::post(QStringLiteral("/api/care/friend-code/rotate")));
}

// This endpoint answers with a bare list, which object() would reject, so the steps are repeated
// here with a list check.
QCoro::Task<Json> BackendApiService::getCareContacts() {
    const QString what = QStringLiteral("GET /api/care/contacts");
    const HttpResponse response = co_await send(HttpRequest::get(QStringLiteral("/api/care/contacts")));
    Json answer = parseBody(response, what);
    if (!answer.is_array()) throw BackendFormatError(what + QStringLiteral(": answer is not a list"));
    co_return answer;
}

QCoro::Task<Json> BackendApiService::createCareContact(QString contactId, QString nickname) {
    const Json body{{"contactId", contactId.toStdString()}, {"nickname", nickname.toStdString()}};
    co_return co_await object(HttpRequest::post(QStringLiteral("/api/care/contacts"), dump(body)));
}

QCoro::Task<Json> BackendApiService::lookupFriendCode(QString code) {
    QUrlQuery query;
    // Normalises what a person typed: " ab12 " is looked up as "AB12".
    query.addQueryItem(QStringLiteral("code"), code.trimmed().toUpper());
    Json answer = co_await object(HttpRequest::get(QStringLiteral("/api/care/friend-lookup"), query));
    // Called only for its exception; the text it returns is not needed. Callers can then rely on
    // userId being a string.
    requiredText(answer, "userId", QStringLiteral("GET /api/care/friend-lookup"));
    co_return answer;
}

QCoro::Task<void> BackendApiService::deleteCareContact(QString contactId) {
    // One path segment, encoded like a memory fact's id.
    co_await del(QStringLiteral("/api/care/contacts/") + QString::fromLatin1(QUrl::toPercentEncoding(contactId)));
}

QCoro::Task<Json> BackendApiService::sendNudge(QString contactId, QString message) {
    const Json body{{"contactId", contactId.toStdString()}, {"message", message.toStdString()}};
    co_return co_await object(HttpRequest::post(QStringLiteral("/api/care/nudges"), dump(body)));
}

// Returns the inner list, not the object around it; an empty list is a valid answer.
QCoro::Task<Json> BackendApiService::fetchNudges() {
    const Json answer = co_await object(HttpRequest::get(QStringLiteral("/api/care/nudges")));
    if (!answer.contains("nudges") || !answer["nudges"].is_array())
        throw BackendFormatError(QStringLiteral("GET /api/care/nudges: answer has no list \"nudges\""));
    co_return answer["nudges"];
}

// With the encoding, an id of "a/b?c" is sent as "a%2Fb%3Fc" and stays one segment. The response
// body is ignored.
QCoro::Task<void> BackendApiService::deleteMemoryFact(QString id) {
    // The id goes into the path as one segment: encoded, so that no character of it can reach
    // another path or a query.
    co_await del(QStringLiteral("/api/memory/") + QString::fromLatin1(QUrl::toPercentEncoding(id)));
}

}  // namespace tidelo
