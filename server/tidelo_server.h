#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace tidelo::server {

// Who may make an account by signing in a new device: anyone, whoever brings an invitation
// (a one-use code with an expiry, made by `tidelo-server admin invite`), or nobody.
enum class Registration { open, invite, closed };

struct ServerOptions {
    // Holds the SQLite file, the token signing secret and, optionally, the AI key file.
    QString dataDir;
    // postgresql://user:password@host:port/name; empty: SQLite in dataDir.
    QString databaseUrl;
    // The database password when the address has none (from a file or the environment).
    QString databasePassword;
    QString listenHost = QStringLiteral("127.0.0.1");
    quint16 port = 3000;  // 0: any free port (see Server::port)

    // An OpenAI-compatible API base (its chat completions are at base + "/chat/completions").
    // Empty: the AI proxy answers that no AI service is configured.
    QUrl aiUpstream;
    // Used when the app's request names no model.
    QString aiModel = QStringLiteral("deepseek-chat");
    // The key sent upstream. Empty: taken from TIDELO_SERVER_AI_KEY, else from the file "ai-key"
    // in dataDir, else no key is sent.
    QString aiKey;

    qint64 accessTokenSeconds = 3600;
    qint64 refreshTokenSeconds = 60LL * 24 * 3600;
    qint64 maxBodyBytes = 1 << 20;
    int maxDrinksPerBulk = 500;
    int requestsPerMinute = 120;  // per account (per address before sign-in)
    // Nudges one account may send in any 24 hours.
    int nudgesPerDay = 10;

    // Empty: open while the server listens on a loopback address only, invite on any other, so a
    // server reachable from a network never hands out accounts to whoever asks.
    std::optional<Registration> registration;
    // Peers (addresses or subnets such as 10.0.0.0/8) whose X-Forwarded-For and X-Request-Id are
    // believed. From anyone else the headers are ignored: the peer is the client.
    QStringList trustedProxies;
    // Both set: HTTPS with this PEM certificate (chain) and key.
    QString tlsCertFile;
    QString tlsKeyFile;
    // How long stop() lets requests in flight finish.
    int shutdownGraceMs = 5000;

    // Database connections, each on a thread of its own, that run the requests' store work (the
    // event loop never waits for the database).
    int databaseConnections = 4;
    // How long a request may wait for the database (queued, then its statements) before it is
    // answered 503; a statement that takes longer is also cancelled by PostgreSQL itself.
    int databaseTimeoutMs = 5000;
    // Requests waiting for a free connection beyond this are answered 503 at once.
    int maxQueuedRequests = 1000;
    // A connection that sends nothing (no request begun, none in progress) for this long is closed.
    int idleTimeoutMs = 60000;
    // Open connections at once, in total and from one client address (trusted proxies are not
    // counted per address). A connection over either is answered 503 and closed.
    int maxConnections = 4000;
    int maxConnectionsPerAddress = 64;
    // The AI proxy's bytes held for one answer (not yet taken by a slow client): past this it
    // stops reading the upstream until the client catches up.
    qint64 proxyBufferBytes = 256 * 1024;

    // The time (tests pass a fake); empty: the system clock.
    std::function<QDateTime()> now;
    // One line per request and event; empty: standard error. Never given tokens or keys.
    std::function<void(const QString&)> log;
};

// The app's backend: device sign-in with signed, expiring tokens, the profile mirror, drink logs,
// friend codes and care contacts, and the AI proxy, over HTTP on one address.
class Server {
public:
    explicit Server(ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens the storage and starts listening. Returns an error text, empty on success.
    QString start();
    quint16 port() const;
    QString baseUrl() const;
    Registration registration() const;

    // Stops accepting connections, lets the requests in flight finish (up to shutdownGraceMs),
    // closes the rest and the database, then calls `done`.
    void stop(std::function<void()> done);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// An invitation code as people type it (any case, spaces and dashes) in its one stored form, and
// the hash under which it is kept.
QString normalizeInviteCode(const QString& code);
QString inviteHash(const QString& code);
// The sign-up mode when none is set: open for a loopback address (or "localhost"), invite for any
// other, the unspecified ones (0.0.0.0, ::) included.
Registration defaultRegistrationFor(const QString& listenHost);
// The lock every running server holds shared on its data folder; `admin restore` takes it
// exclusively, so a backup is never put under a running server. Returns the open descriptor
// (to close for release), or -1 when the lock is held the other way.
int lockDataFolder(const QString& dataDir, bool exclusive);
// A new invitation code ("ABCD-EFGH-JKLM").
QString newInviteCode();

}  // namespace tidelo::server
