// The server stays bounded whatever its clients and its database do: idle and surplus
// connections, a database that stops answering, an AI proxy client that stops reading.

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <arpa/inet.h>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "pg_cluster.h"
#include "support/coro.h"
#include "tcp_relay.h"
#include "tidelo_server.h"
#include "utils/json.h"

using namespace std::chrono_literals;
using tidelo::server::Server;
using tidelo::server::ServerOptions;
using tidelo::test::spinUntil;
using Json = nlohmann::ordered_json;

namespace {

struct RawAnswer {
    int status = 0;
    QByteArray body;
    Json json() const { return Json::parse(body.constData(), body.constData() + body.size(), nullptr, false); }
};

// A connection from `source` (any 127.x address: the server sees it as its own client).
std::unique_ptr<QTcpSocket> connectFrom(const char* source, quint16 port) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(QHostAddress(QString::fromLatin1(source)), 0);
    socket->connectToHost(QHostAddress::LocalHost, port);
    return socket;
}

// The answer at the front of what a connection received, once it is whole.
std::optional<RawAnswer> parsed(const QByteArray& data) {
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0) return std::nullopt;
    const QByteArray head = data.left(end).toLower();
    const qsizetype at = head.indexOf("content-length:");
    const qsizetype length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
    if (data.size() < end + 4 + length) return std::nullopt;
    return RawAnswer{data.mid(9, 3).toInt(), data.mid(end + 4, length)};
}

QByteArray request(const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
                   const QByteArray& token = {}) {
    QByteArray r = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    if (!token.isEmpty()) r += "Authorization: Bearer " + token + "\r\n";
    return r + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// One exchange on a new connection from `source`; status 0 when no whole answer came in 10 s.
RawAnswer exchange(quint16 port, const QByteArray& method, const QByteArray& path, const QByteArray& body = {},
                   const QByteArray& token = {}, const char* source = "127.0.0.1") {
    std::unique_ptr<QTcpSocket> socket = connectFrom(source, port);
    socket->write(request(method, path, body, token));
    QByteArray data;
    spinUntil([&] {
        data += socket->readAll();
        return parsed(data).has_value();
    });
    return parsed(data).value_or(RawAnswer{});
}

class Bounded : public ::testing::Test {
protected:
    Server& start(const std::function<void(ServerOptions&)>& tweak) {
        ServerOptions options;
        options.dataDir = dataDir.path();
        options.port = 0;
        options.log = [](const QString&) {};
        tweak(options);
        server = std::make_unique<Server>(options);
        const QString error = server->start();
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return *server;
    }
    QByteArray signIn() {
        const RawAnswer a = exchange(server->port(), "POST", "/auth/device", "{}");
        EXPECT_EQ(a.status, 200) << a.body.toStdString();
        return QByteArray::fromStdString(a.json().value("accessToken", std::string()));
    }
    QTemporaryDir dataDir;
    std::unique_ptr<Server> server;
};

TEST_F(Bounded, IdleAndSurplusConnectionsHoldNothingAndHealthKeepsAnswering) {
    start([](ServerOptions& o) {
        o.idleTimeoutMs = 1500;
        o.maxConnectionsPerAddress = 20;
        o.maxConnections = 30;
    });
    const quint16 port = server->port();
    // 45 connections from one address that send nothing, one of them half a request.
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    std::vector<QByteArray> received(45);
    for (int i = 0; i < 45; ++i) {
        flood.push_back(connectFrom("127.0.0.1", port));
        QTcpSocket* socket = flood.back().get();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&received, socket, i] { received[size_t(i)] += socket->readAll(); });
    }
    flood[0]->write("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n");

    // Past the address's 20, each is told at once, in words, and closed.
    const auto refused = [&] {
        int count = 0;
        for (size_t i = 0; i < flood.size(); ++i) {
            const auto answer = parsed(received[i]);
            if (answer && answer->status == 503 && answer->json()["error"]["code"] == "TOO_MANY_CONNECTIONS") ++count;
        }
        return count;
    };
    ASSERT_TRUE(spinUntil([&] { return refused() == 25; })) << refused();

    // Another client gets its answer meanwhile; the total cap of 30 then refuses the 31st.
    EXPECT_EQ(exchange(port, "GET", "/health", {}, {}, "127.0.0.2").status, 200);
    std::vector<std::unique_ptr<QTcpSocket>> others;
    for (int i = 0; i < 11; ++i) others.push_back(connectFrom("127.0.0.3", port));
    QByteArray lastSeen;
    QObject::connect(others.back().get(), &QTcpSocket::readyRead, others.back().get(),
                     [&] { lastSeen += others.back()->readAll(); });
    EXPECT_TRUE(spinUntil([&] { return parsed(lastSeen).has_value(); }));
    EXPECT_EQ(parsed(lastSeen).value_or(RawAnswer{}).status, 503);
    others.clear();

    // The 20 that were let in, the half request included, are closed for sending nothing.
    EXPECT_TRUE(spinUntil([&] {
        return std::all_of(flood.begin(), flood.end(),
                           [](const auto& s) { return s->state() == QAbstractSocket::UnconnectedState; });
    }));
    // Their places are free again.
    EXPECT_EQ(exchange(port, "GET", "/health").status, 200);
}

TEST_F(Bounded, AStalledDatabaseGivesA503SoonAndHealthStillAnswers) {
    tidelo::test::PgCluster& pg = tidelo::test::PgCluster::shared();
    if (!pg.available()) GTEST_SKIP() << pg.reason().toStdString();
    QUrl database(pg.freshDatabase());
    ASSERT_FALSE(database.isEmpty()) << pg.reason().toStdString();
    tidelo::test::TcpRelay relay(quint16(database.port()));
    database.setPort(relay.port());
    start([&](ServerOptions& o) {
        o.databaseUrl = database.toString();
        o.databaseConnections = 2;
        o.databaseTimeoutMs = 1500;
    });
    const QByteArray token = signIn();
    ASSERT_EQ(exchange(server->port(), "GET", "/api/care/friend-code", {}, token).status, 200);

    // The database takes the statements and never answers (a paused server).
    relay.setPaused(true);
    for (int i = 0; i < 3; ++i) {
        const RawAnswer stuck = exchange(server->port(), "GET", "/api/care/friend-code", {}, token);
        EXPECT_EQ(stuck.status, 503) << i;
        EXPECT_EQ(stuck.json()["error"]["code"], "DATABASE_UNAVAILABLE");
    }
    // The event loop is free: /health answers, saying the database is not.
    for (int i = 0; i < 3; ++i) {
        const RawAnswer health = exchange(server->port(), "GET", "/health");
        EXPECT_EQ(health.status, 503) << i;
        EXPECT_EQ(health.json()["database"], "unreachable");
    }

    // Once it answers again, so does the server.
    relay.setPaused(false);
    EXPECT_TRUE(spinUntil([&] { return exchange(server->port(), "GET", "/health").status == 200; }));
    EXPECT_EQ(exchange(server->port(), "GET", "/api/care/friend-code", {}, token).status, 200);
}

// An upstream that streams as fast as the server takes it, and counts what it got rid of.
class EndlessUpstream : public QObject {
public:
    EndlessUpstream() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            socket_.reset(server_.nextPendingConnection());
            socket_->setParent(nullptr);
            socket_->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 16 * 1024);
            QObject::connect(socket_.get(), &QTcpSocket::readyRead, this, [this] {
                request_ += socket_->readAll();
                if (!answering_ && request_.contains("\r\n\r\n")) {
                    answering_ = true;
                    socket_->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n");
                    more();
                }
            });
            QObject::connect(socket_.get(), &QTcpSocket::disconnected, this, [this] { closed = true; });
            QObject::connect(socket_.get(), &QTcpSocket::bytesWritten, this, [this](qint64 n) {
                sent += n;
                more();
            });
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/v1").arg(server_.serverPort()); }
    qint64 sent = 0;
    bool closed = false;

private:
    void more() {
        static const QByteArray piece = "data: {\"choices\":[{\"delta\":{\"content\":\"" + QByteArray(16000, 'x') + "\"}}]}\n\n";
        while (socket_->bytesToWrite() < 64 * 1024) socket_->write(piece);
    }
    QTcpServer server_;
    std::unique_ptr<QTcpSocket> socket_;
    QByteArray request_;
    bool answering_ = false;
};

TEST_F(Bounded, AiProxyCutsAClientThatFallsMoreThanItsCapBehind) {
    EndlessUpstream upstream;
    start([&](ServerOptions& o) {
        o.aiUpstream = QUrl(upstream.baseUrl());
        o.proxyBufferBytes = 64 * 1024;
    });
    const QByteArray token = signIn();
    // A plain socket: Qt's own would read into memory, or stop reading for good, by itself.
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    const int small = 16 * 1024;
    ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server->port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::fcntl(client, F_SETFL, O_NONBLOCK);
    ::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to);
    const QByteArray ask = request("POST", "/api/ai/chat", R"({"messages":[{"role":"user","content":"hi"}],"stream":true})", token);
    ASSERT_TRUE(spinUntil([&] { return ::send(client, ask.constData(), size_t(ask.size()), MSG_NOSIGNAL) == ask.size(); }));
    // The client never reads: once it is more than the cap behind, its stream is cut and the
    // upstream request dropped, so what the server holds for it stays under the cap. (Without
    // the cap the upstream goes on sending into the server's memory without end.)
    EXPECT_TRUE(spinUntil([&] { return upstream.closed || upstream.sent > (256LL << 20); }, 20s));
    EXPECT_TRUE(upstream.closed);
    EXPECT_LT(upstream.sent, 256LL << 20) << upstream.sent;
    // The client sees its connection end (not a stream that just stops).
    QByteArray got;
    bool ended = false;
    EXPECT_TRUE(spinUntil([&] {
        char buffer[65536];
        ssize_t n = 0;
        while ((n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) got.append(buffer, n);
        ended = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        return ended;
    }));
    ::close(client);
}

}  // namespace
