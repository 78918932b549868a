// tidelo-server's requests: a body and a query string sent to one of its routes, through the
// whole server (its HTTP front, the checks and parsing of the handler, the store on SQLite in a
// scratch folder), signed in as one account. Every answer must come (within 10 s), never be an
// internal error (500: an exception escaped a handler) and be JSON, as the app reads it.
//
// Input: one byte choosing the route (modulo the table below), then the query string, a zero
// byte, and the body. For the contact route the query part is the path's last segment.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "fuzz_support.h"
#include "tidelo_server.h"
#include "utils/json.h"

namespace {

using Json = nlohmann::ordered_json;

struct Route {
    const char* method;
    const char* path;
    bool signedIn;
};
constexpr Route kRoutes[] = {
    {"POST", "/auth/device", false},
    {"POST", "/auth/refresh", false},
    {"GET", "/api/profile", true},
    {"PUT", "/api/profile", true},
    {"POST", "/api/drink-logs", true},
    {"GET", "/api/drink-logs", true},
    {"POST", "/api/drink-logs/bulk-sync", true},
    {"GET", "/api/care/friend-code", true},
    {"POST", "/api/care/friend-code/rotate", true},
    {"GET", "/api/care/contacts", true},
    {"POST", "/api/care/contacts", true},
    {"DELETE", "/api/care/contacts/", true},
    {"GET", "/api/care/friend-lookup", true},
    {"POST", "/api/care/nudges", true},
    {"GET", "/api/care/nudges", true},
    {"POST", "/api/ai/chat", true},
    {"DELETE", "/api/memory/", true},
    {"GET", "/health", false},
    {"GET", "/metrics", false},
};

struct Answer {
    int status = 0;
    QByteArray body;
};

// One keep-alive connection to the server; reopened when the server closed it.
class Client {
public:
    explicit Client(quint16 port) : port_(port) {}
    Answer exchange(const QByteArray& request) {
        if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) {
            socket_ = std::make_unique<QTcpSocket>();
            socket_->connectToHost(QHostAddress::LocalHost, port_);
            if (!socket_->waitForConnected(5000)) throw std::runtime_error("the server took no connection");
        }
        socket_->write(request);
        QByteArray data;
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            const qsizetype end = data.indexOf("\r\n\r\n");
            if (end >= 0) {
                const QByteArray head = data.left(end).toLower();
                const qsizetype at = head.indexOf("content-length:");
                const qsizetype length =
                    at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
                if (data.size() >= end + 4 + length) {
                    if (head.contains("connection: close")) socket_.reset();
                    return {data.mid(9, 3).toInt(), data.mid(end + 4, length)};
                }
            }
            if (clock.elapsed() > 10000) {
                std::fprintf(stderr, "no answer within 10 s to:\n%s\n", request.left(2000).constData());
                std::abort();
            }
            // The server runs on this thread's event loop, its store on threads of its own.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) {
                data += socket_ ? socket_->readAll() : QByteArray();
                if (data.indexOf("\r\n\r\n") < 0) throw std::logic_error("the server closed the connection without an answer");
                continue;
            }
            data += socket_->readAll();
        }
    }

private:
    quint16 port_;
    std::unique_ptr<QTcpSocket> socket_;
};

QByteArray request(const QByteArray& method, const QByteArray& target, const QByteArray& body, const QByteArray& token) {
    QByteArray r = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    if (!token.isEmpty()) r += "Authorization: Bearer " + token + "\r\n";
    return r + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

struct Setup {
    QTemporaryDir dir;
    std::unique_ptr<tidelo::server::Server> server;
    std::unique_ptr<Client> client;
    QByteArray token;
};

Setup& setup() {
    static Setup* s = [] {
        auto* out = new Setup;
        tidelo::server::ServerOptions options;
        options.dataDir = out->dir.path();
        options.port = 0;
        options.requestsPerMinute = 1000000;
        options.nudgesPerDay = 1000000;
        options.log = [](const QString&) {};
        out->server = std::make_unique<tidelo::server::Server>(options);
        if (const QString e = out->server->start(); !e.isEmpty()) {
            std::fprintf(stderr, "server: %s\n", qPrintable(e));
            std::abort();
        }
        out->client = std::make_unique<Client>(out->server->port());
        const Answer signIn = out->client->exchange(request("POST", "/auth/device", "{}", {}));
        const Json json = Json::parse(signIn.body.constData(), signIn.body.constData() + signIn.body.size(), nullptr, false);
        if (signIn.status != 200 || !json.is_object() || !json.contains("accessToken")) std::abort();
        out->token = QByteArray::fromStdString(json["accessToken"].get<std::string>());
        return out;
    }();
    return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tidelo::fuzz::ensureApp();
    if (size == 0) return 0;
    Setup& s = setup();
    const Route& route = kRoutes[data[0] % (sizeof kRoutes / sizeof kRoutes[0])];
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const qsizetype cut = rest.indexOf('\0');
    const QByteArray query = cut < 0 ? rest : rest.left(cut);
    const QByteArray body = cut < 0 ? QByteArray() : rest.mid(cut + 1);

    // The query goes as the bytes would arrive from a client: anything outside what a request
    // line can hold is percent-encoded (a raw space or line break would end the line).
    const QByteArray encoded = query.toPercentEncoding("=&%+;:@,/?!$'()*[]");
    QByteArray target = route.path;
    if (target.endsWith('/'))
        target += query.isEmpty() ? QByteArray("x") : query.toPercentEncoding();
    else if (!query.isEmpty())
        target += '?' + encoded;

    const Answer answer = s.client->exchange(request(route.method, target, body, route.signedIn ? s.token : QByteArray()));
    if (answer.status == 500 || answer.status == 0) {
        std::fprintf(stderr, "%s %s -> %d %s\n", route.method, target.constData(), answer.status, answer.body.constData());
        throw std::logic_error("an internal error or no status");
    }
    if (QByteArray(route.path) != "/metrics") {
        const Json json = Json::parse(answer.body.constData(), answer.body.constData() + answer.body.size(), nullptr, false);
        if (json.is_discarded()) throw std::logic_error("an answer that is not JSON");
    }
    return 0;
}
