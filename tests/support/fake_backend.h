#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrlQuery>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "support/raw_http_server.h"
#include "utils/json.h"

namespace tidelo::test {

// The app's REST backend as a real HTTP server on 127.0.0.1, with state and scriptable faults.
//
// Users sign in by device ("/auth/device"), get an access and a refresh token, and own a profile,
// drink logs, a friend code, care contacts and memory facts. Every "/api/..." call needs a valid
// bearer token, otherwise 401 with the backend's error body {"error":{"code","message"}}.
//
// Tests seed and inspect the state through the public members, script failures with fail(),
// stop and restart listening to get refused connections, and check every request received
// (method, path, query, headers, body) in requests(). Extra routes (e.g. the AI proxy under
// "/api/ai/") can be added with route().
class FakeBackend : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::ordered_json;

    struct DrinkLog {
        QString id;
        QString localId;  // set when it came with one (bulk sync, or a single upload that sent it)
        int ml = 0;
        QString icon;
        QString description;
        QString loggedAt;  // as received
    };

    struct Contact {
        QString id;
        QString contactId;  // the other user's id
        QString nickname;
    };

    struct User {
        QString userId;
        QString deviceId;
        QString nickname;
        QString friendCode;
        Json profile;  // null until PUT /api/profile
        QList<DrinkLog> drinkLogs;
        QList<Contact> contacts;
        QMap<QString, Json> memoryFacts;  // by fact id
    };

    struct Recorded {
        QByteArray method;
        QString path;  // without the query, percent-decoded
        QUrlQuery query;
        QHash<QByteArray, QByteArray> headers;  // names lower-cased
        QByteArray body;
        QDateTime receivedAt;  // from `clock` when set
        // The body as JSON (null when empty or not JSON).
        Json json() const;
        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    };

    // A scripted answer for requests matching method and path (method "*" matches any).
    struct Fault {
        int status = 500;
        QByteArray body = R"({"error":{"code":"INTERNAL","message":"服务器内部错误"}})";
        std::chrono::milliseconds delay{0};
        bool hang = false;  // never answer
        bool drop = false;  // close the connection without an answer
        QByteArray retryAfter;  // sent as the Retry-After header when set
        int times = 1;      // how many matching requests it applies to; -1: until cleared
    };

    // Handles a route fully; answer through the exchange (any time later is fine).
    using Route = std::function<void(const Recorded&, std::shared_ptr<RawHttpServer::Exchange>)>;

    explicit FakeBackend(quint16 port = 0);

    QString baseUrl() const;
    quint16 port() const { return server_.port(); }

    // Refused connections while stopped; the state is kept.
    void stop() { server_.stopListening(); }
    bool restart() { return server_.resumeListening(); }

    // --- scripting
    void fail(QByteArray method, QString path, Fault fault);
    void clearFaults() { faults_.clear(); }
    // Delays every answer.
    void setLatency(std::chrono::milliseconds latency) { latency_ = latency; }
    // Every access token issued so far stops working (401); refresh tokens still work.
    void expireAccessTokens() { validAccess_.clear(); }
    // Every refresh token issued so far stops working.
    void revokeRefreshTokens() { validRefresh_.clear(); }
    // Bulk sync stores only the entries whose localId is not listed here (and reports the others
    // as not synced).
    void rejectLocalIds(QStringList ids) { rejectedLocalIds_ = std::move(ids); }
    // Drinks with these local ids are refused as invalid: a 400 VALIDATION_ERROR for a single
    // upload, an entry of "rejected" in a bulk answer.
    void refuseLocalIds(QStringList ids) { refusedLocalIds_ = std::move(ids); }
    void route(QByteArray method, QString pathPrefix, Route handler);

    // --- state
    // A user that signed in elsewhere (for friend-code look-ups); returns it.
    User& addUser(const QString& nickname);
    // Stable references: users are never removed or moved.
    std::deque<User>& users() { return users_; }
    // The user a device id belongs to, or nullptr.
    User* userByDevice(const QString& deviceId);
    // The user of the only device (convenience for single-install tests), or nullptr.
    User* soleDeviceUser();
    // The tokens most recently issued.
    const QString& lastAccessToken() const { return lastAccess_; }
    const QString& lastRefreshToken() const { return lastRefresh_; }
    bool isValidAccessToken(const QString& token) const { return validAccess_.contains(token); }

    // --- recording
    const QList<Recorded>& requests() const { return requests_; }
    QList<Recorded> requestsTo(const QByteArray& method, const QString& path) const;
    int count(const QByteArray& method, const QString& path) const { return requestsTo(method, path).size(); }
    void clearRequests() { requests_.clear(); }

    // Stamps received requests (tests pass their fake clock's now()).
    std::function<QDateTime()> clock;
    // One line per answered request, for the standalone program's console.
    std::function<void(const QString&)> onLog;

private:
    void handle(const RawHttpServer::Request& raw, std::shared_ptr<RawHttpServer::Exchange> exchange);
    std::pair<int, Json> dispatch(const Recorded& request);
    std::pair<int, Json> api(const Recorded& request, User& user);
    User* authorised(const Recorded& request);
    std::pair<int, Json> signIn(const Recorded& request);
    std::pair<int, Json> refresh(const Recorded& request);
    std::pair<int, Json> issueTokens(User& user, bool isNewUser);
    QString newFriendCode();
    QString nextId(const char* prefix);
    void answer(std::shared_ptr<RawHttpServer::Exchange> exchange, std::chrono::milliseconds delay,
                int status, QByteArray body, const Recorded& request, QByteArray extraHead = {});

    RawHttpServer server_;
    QList<Recorded> requests_;
    std::deque<User> users_;
    QHash<QString, QString> validAccess_;   // token -> user id
    QHash<QString, QString> validRefresh_;  // token -> user id
    QString lastAccess_;
    QString lastRefresh_;
    struct ScriptedFault {
        QByteArray method;
        QString path;
        Fault fault;
    };
    QList<ScriptedFault> faults_;
    struct ExtraRoute {
        QByteArray method;
        QString prefix;
        Route handler;
    };
    QList<ExtraRoute> routes_;
    QStringList rejectedLocalIds_;
    QStringList refusedLocalIds_;
    std::chrono::milliseconds latency_{0};
    int counter_ = 0;
};

// The backend's error body.
nlohmann::ordered_json backendError(const QString& code, const QString& message);

}  // namespace tidelo::test
