#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "net/http_client.h"
#include "utils/json.h"

class QNetworkAccessManager;

namespace tidelo {

class PreferenceStore;
class SecureStore;

// The backend answered 2xx with something of another shape than the operation needs (not JSON,
// a list where an object belongs, a required member missing or of the wrong type).
class BackendFormatError : public std::runtime_error {
public:
    explicit BackendFormatError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The client of the app's own REST backend: the address, the anonymous sign-in by device, the
// access and refresh tokens (kept in the secure store only) with their automatic renewal, and one
// method per backend operation. Signed in means: a session is stored. Whether one is, is a plain
// preference beside the tokens (kSessionKey, no secret), so a process that sends nothing (a
// local command, the app until its first screen) never opens the secure store: the tokens are
// read when the first request needs them (loadCredentials).
//
// Renewal: any request of the main client (or of a proxy client) that fails with 401 while a
// refresh token is known waits for one shared renewal and is then repeated once with the new
// token. The repeat is marked (HttpRequest::extra[kRepeatedAfterRenewal]) so a second 401 for it
// goes back to the caller instead of starting another round. Across the processes of one data
// folder renewals take turns (a lock file beside the store): one that waited uses the tokens the
// other stored. A refused renewal signs in again with the stored device id, so the install is
// not left signed out while the backend knows it.
class BackendApiService : public QObject {
    Q_OBJECT

public:
    using Json = nlohmann::ordered_json;

    static constexpr const char* kBaseUrlKey = "backend_base_url";
    static constexpr const char* kAccessTokenKey = "backend_access_token";
    static constexpr const char* kRefreshTokenKey = "backend_refresh_token";
    static constexpr const char* kDeviceIdKey = "backend_device_id";
    // "1" while tokens are stored, "0" once they are not; missing in data from before it.
    static constexpr const char* kSessionKey = "backend_session";
    static constexpr const char* kRepeatedAfterRenewal = "tidelo.repeatedAfterRenewal";

    BackendApiService(QNetworkAccessManager& network, PreferenceStore& prefs, SecureStore& secure);
    ~BackendApiService();
    BackendApiService(const BackendApiService&) = delete;
    BackendApiService& operator=(const BackendApiService&) = delete;

    // --- life cycle and session
    // Once per process; later calls do nothing. Reads the tokens only for data that has no
    // session preference yet (and writes it).
    QCoro::Task<void> init();
    // Reads the stored tokens, once; every request waits for it. Before, accessToken() is empty
    // and isSignedIn() tells from the session preference.
    QCoro::Task<void> loadCredentials();
    // Leaves the service signed in, or throws the failure (HttpError when the backend is not
    // reachable or refuses the device). Stored tokens are kept on failure.
    QCoro::Task<void> ensureAuthenticated();
    // The same at start-up, where offline is a normal state: a failure is logged ("Backend auth
    // failed (offline mode): …") and the stored session stays, so drinks keep queueing.
    QCoro::Task<void> tryAuthenticate();
    // POST "/auth/device" with the known device id (and the invitation, when one was given);
    // stores the answer's tokens and device id. A refusal of a new device (an own server that
    // wants an invitation) is kept for signUpRefusal().
    QCoro::Task<Json> deviceLogin();
    // An invitation code for the next device sign-in (an own server with closed sign-up asks for
    // one); forgotten once a sign-in succeeds.
    void setInviteCode(QString code) { inviteCode_ = code.trimmed(); }
    // Why the backend refused to make an account for this device at the last sign-in:
    // "INVITE_REQUIRED", "INVITE_INVALID" or "REGISTRATION_CLOSED"; empty when it did not.
    const QString& signUpRefusal() const { return signUpRefusal_; }
    // The code of a refused sign-up in this failure, empty for any other.
    static QString signUpRefusalOf(const std::exception_ptr& failure);
    // Forgets the session in memory only and re-reads the base URL (debug reset).
    QCoro::Task<void> resetLocalAuthState();

    QUrl baseUrl() const;
    const std::optional<QString>& accessToken() const { return accessToken_; }
    const std::optional<QString>& deviceId() const { return deviceId_; }
    bool isSignedIn() const { return credentialsLoaded_ ? accessToken_.has_value() : sessionStored_; }
    bool isInitialised() const { return initialised_; }

    // A client for the backend's AI proxy: base URL + "/api/ai/", JSON content type, connect 30 s,
    // receive 120 s, and this service's hooks (bearer token, renewal on 401).
    std::unique_ptr<HttpClient> createProxyClient();

    // --- thin wrappers over the main client (raw response; HttpError unless 2xx)
    QCoro::Task<HttpResponse> get(QString path, QUrlQuery query = {});
    QCoro::Task<HttpResponse> post(QString path, std::optional<Json> body = std::nullopt);
    QCoro::Task<HttpResponse> put(QString path, Json body);
    QCoro::Task<HttpResponse> del(QString path);

    // --- backend operations (HttpError for transport and status failures, BackendFormatError for
    // answers of the wrong shape)
    QCoro::Task<Json> updateProfile(Json profileMap);
    // With a localId the backend stores the drink once however often it arrives; tzOffsetMinutes
    // (east of UTC) tells it where the drinker's day is.
    QCoro::Task<Json> createDrinkLog(int ml, QString icon, QString description, QDateTime loggedAt,
                                     QString localId = {}, std::optional<int> tzOffsetMinutes = std::nullopt);
    // Dates as "yyyy-MM-dd"; tzOffsetMinutes east of UTC.
    QCoro::Task<Json> getDrinkLogs(QString startDate, QString endDate, int tzOffsetMinutes, int limit = 500);
    QCoro::Task<Json> bulkSyncDrinkLogs(Json logs, std::optional<int> tzOffsetMinutes = std::nullopt);
    QCoro::Task<Json> getFriendCode();
    QCoro::Task<Json> rotateFriendCode();
    QCoro::Task<Json> getCareContacts();  // a JSON array
    QCoro::Task<Json> createCareContact(QString contactId, QString nickname);
    // The code is sent trimmed and upper-cased; the answer must hold a text "userId".
    QCoro::Task<Json> lookupFriendCode(QString code);
    // Ends the contact on the backend (both ways); the id is the other person's.
    QCoro::Task<void> deleteCareContact(QString contactId);
    // A nudge kept by the backend for the contact to fetch; the answer holds "sentAt".
    QCoro::Task<Json> sendNudge(QString contactId, QString message);
    // The nudges others sent this account that it has not fetched yet (a JSON array of
    // {id, fromId, fromName, message, sentAt}); fetched ones count as delivered.
    QCoro::Task<Json> fetchNudges();
    QCoro::Task<void> deleteMemoryFact(QString id);

    // The most an answer of the main client may hold.
    static constexpr qint64 kMaxAnswerBytes = 8 * 1024 * 1024;

    // Waits of the main client (15 s to connect, 60 s for the answer unless set before first use;
    // a whole request may take the connect time-out and twice the receive time-out).
    void setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds receive) {
        connectTimeout_ = connect;
        receiveTimeout_ = receive;
    }

    // The local UTC offset in minutes east, sent with the device sign-in.
    void setZoneOffset(std::function<int()> offset) { zoneOffset_ = std::move(offset); }

    // How many POSTs to "/auth/refresh" this service started (for the debug status and tests).
    int renewalCount() const { return renewalCount_; }

private:
    struct Renewal {
        std::optional<bool> result;
        std::vector<std::coroutine_handle<>> waiters;
    };

    HttpClient& client();
    // Every request of the main client: the tokens first (for the bearer header), then the call.
    QCoro::Task<HttpResponse> send(HttpRequest request);
    QUrl configuredBaseUrl(bool* fromPreference = nullptr) const;
    HttpRequestHook requestHook();
    HttpErrorHook errorHook();
    QCoro::Task<std::optional<HttpResponse>> onError(HttpError error);
    QCoro::Task<bool> _refreshAccessToken();
    QCoro::Task<bool> runRenewal();
    QString renewalLockPath() const;
    // POST "/auth/device" through `via` (the main client, or the renewal's plain one).
    QCoro::Task<Json> signInByDevice(HttpClient& via);
    QCoro::Task<void> _saveTokens();
    // Writes the session preference from the tokens in memory (only when it changes).
    void recordSession();
    QCoro::Task<void> storeCredential(QString name, std::optional<QString> value);
    QCoro::Task<Json> object(HttpRequest request);

    QNetworkAccessManager& network_;
    PreferenceStore& prefs_;
    SecureStore& secure_;
    std::unique_ptr<HttpClient> client_;
    std::optional<QString> accessToken_;
    std::optional<QString> refreshToken_;
    std::optional<QString> deviceId_;
    QString inviteCode_;
    QString signUpRefusal_;
    bool initialised_ = false;
    bool credentialsLoaded_ = false;
    bool sessionStored_ = false;  // the session preference, until the tokens are read
    std::shared_ptr<Renewal> renewal_;
    int renewalCount_ = 0;
    std::function<int()> zoneOffset_;
    std::chrono::milliseconds connectTimeout_{15000};
    std::chrono::milliseconds receiveTimeout_{60000};
};

// Times sent to the backend: UTC, ISO 8601 with milliseconds and "Z" (2026-03-05T01:30:00.000Z).
QString backendTimestamp(const QDateTime& time);

}  // namespace tidelo
