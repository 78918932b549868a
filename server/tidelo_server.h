#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

namespace tidelo::server {

struct ServerOptions {
    // Holds the SQLite file, the token signing secret and, optionally, the AI key file.
    QString dataDir;
    // postgresql://user:password@host:port/name; empty: SQLite in dataDir.
    QString databaseUrl;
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

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace tidelo::server
