// tidelo-server under load: requests per second and latency (p50, p99) of a sign-in, a 50-drink
// bulk upload, a month pull and the contact list, on SQLite and on PostgreSQL, with 1, 4 and 16
// clients each on its own keep-alive connection, beside a bare QHttpServer that answers a fixed
// body. The servers run as their own processes (the release program, and this program with
// --bare PORT), so the clients here never share their event loop.
//
//   cmake --preset bench && cmake --build --preset bench --target tidelo_server_bench
//   build/bench/bench/tidelo_server_bench [--seconds S] [--only TEXT] [--storage SQLite|PostgreSQL]
//                                         [--server PATH]
// (--only: just the operations whose name holds TEXT, for profiling one of them; --server: another
// build of tidelo-server, to compare two side by side.)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerResponder>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "pg_cluster.h"
#include "tcp_relay.h"
#include "utils/json.h"

using Json = nlohmann::ordered_json;

namespace {

// Listening on port 0 lets the system pick an unused port. The probe closes when it goes out of
// scope, so the port is free again for the server that is started on it next.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Builds the whole request as one byte array. HTTP/1.1 without a Connection header leaves the
// connection open, which run() relies on to send its next request. An empty token leaves the
// Authorization line out; an empty body still sends Content-Length: 0.
QByteArray httpRequest(const QByteArray& method, const QByteArray& path, const QByteArray& body,
                       const QByteArray& token) {
    QByteArray r = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    if (!token.isEmpty()) r += "Authorization: Bearer " + token + "\r\n";
    r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return r;
}

// One complete answer at the front of `buffer`: its status, and how many bytes it took (0: not
// complete yet). The servers measured here always send Content-Length.
std::pair<int, qsizetype> parseAnswer(const QByteArray& buffer, QByteArray* body = nullptr) {
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return {0, 0};
    // Header names may come in any case, so the search runs on a lowered copy; the body and the
    // status are cut from the untouched buffer.
    const QByteArray head = buffer.left(end).toLower();
    const qsizetype at = head.indexOf("content-length:");
    // 15 is the length of "content-length:". For "content-length: 15" the cut gives " 15", trimmed
    // to 15; without the header the body counts as empty.
    const qsizetype length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
    // The 4 is the blank line's "\r\n\r\n". Until the whole body is in, 0 is returned and the
    // caller keeps its buffer as it is.
    if (buffer.size() < end + 4 + length) return {0, 0};
    if (body) *body = buffer.mid(end + 4, length);
    // In "HTTP/1.1 200 OK" the status starts at byte 9. The second value is what the caller must
    // drop to reach the next answer.
    return {buffer.mid(9, 3).toInt(), end + 4 + length};
}

// A blocking exchange, for setting the data up.
Json exchange(quint16 port, const QByteArray& method, const QByteArray& path, const Json& body = Json(),
              const QByteArray& token = {}) {
    // A new connection for each call, driven by the waitFor functions, so no event loop has to
    // run. A null `body` sends none.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.waitForConnected(5000);
    socket.write(httpRequest(method, path, body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()), token));
    QByteArray buffer;
    QByteArray answer;
    while (parseAnswer(buffer).second == 0 && socket.waitForReadyRead(10000)) buffer += socket.readAll();
    // When nothing arrives for 10 seconds or the connection ends early, the answer is incomplete
    // and the status is 0. That ends the program like any status outside 200 to 299, since figures
    // on half-filled data would mean nothing.
    const int status = parseAnswer(buffer, &answer).first;
    if (status < 200 || status > 299) {
        std::fprintf(stderr, "setup %s %s -> %d %s\n", method.constData(), path.constData(), status, answer.constData());
        std::exit(1);
    }
    // With exceptions off, a body that isn't JSON gives a discarded value instead of a throw.
    return Json::parse(answer.constData(), answer.constData() + answer.size(), nullptr, false);
}

// What a sign-in answers, kept as bytes ready for a request: the token goes into the Authorization
// line, the device id into a repeated sign-in, and the user id into the contacts of other
// accounts.
struct Account {
    QByteArray token;
    QByteArray deviceId;
    QByteArray userId;
};

// The empty object names no device; the device id comes back in the answer, and the sign-in
// benchmark sends it again later.
Account signIn(quint16 port) {
    const Json a = exchange(port, "POST", "/auth/device", Json::object());
    return {QByteArray::fromStdString(a["accessToken"]), QByteArray::fromStdString(a["deviceId"]),
            QByteArray::fromStdString(a["userId"])};
}

// `count` drinks with local ids of their own, spread over the month.
Json drinks(int count, const QByteArray& prefix, int* serial, int month = 3) {
    Json logs = Json::array();
    for (int i = 0; i < count; ++i) {
        // The caller's counter goes up before use and carries on over calls, so ids under one
        // prefix don't repeat. Every other field follows from it: n = 61 gives 161 ml on day 6 at
        // 01:01. Days stop at 28, so any month is valid.
        const int n = ++*serial;
        logs.push_back(Json{{"localId", (prefix + QByteArray::number(n)).toStdString()},
                            {"ml", 100 + n % 300},
                            {"icon", "💧"},
                            {"description", "白水"},
                            {"loggedAt", QStringLiteral("2026-%1-%2T0%3:%4:00.000Z")
                                             .arg(month, 2, 10, QLatin1Char('0'))
                                             .arg(1 + n % 28, 2, 10, QLatin1Char('0'))
                                             .arg(n % 10)
                                             .arg(n % 60, 2, 10, QLatin1Char('0'))
                                             .toStdString()}});
    }
    return Json{{"logs", logs}};
}

// The same drinks as drinks() as a request body, written straight out: the clients make one per
// request, and building it as a document took a good part of a request's time on the client side.
QByteArray drinksBody(int count, const QByteArray& prefix, int* serial, int month) {
    QByteArray out = "{\"logs\":[";
    // snprintf returns the length the full text needs, and that many bytes are appended below, so
    // an entry must fit in 256 bytes. With the short prefixes used here it takes about half; a
    // longer prefix or new fields need a look at this size.
    char entry[256];
    for (int i = 0; i < count; ++i) {
        const int n = ++*serial;
        // Fields and formulas must stay in step with drinks(), or the measured uploads differ in
        // kind from the ones that set the data up.
        const int length = std::snprintf(entry, sizeof entry,
                                         "%s{\"localId\":\"%s%d\",\"ml\":%d,\"icon\":\"💧\",\"description\":\"白水\","
                                         "\"loggedAt\":\"2026-%02d-%02dT0%d:%02d:00.000Z\"}",
                                         i > 0 ? "," : "", prefix.constData(), n, 100 + n % 300, month, 1 + n % 28,
                                         n % 10, n % 60);
        out.append(entry, length);
    }
    out += "]}";
    return out;
}

// N clients, each on its own connection, each sending its next request as soon as the answer
// to the last one is in.
struct Load {
    // One connection and its state: `next` makes the following request, `buffer` holds the bytes
    // of an answer not yet complete, and `sent` runs from just before a request is made.
    struct Client {
        std::unique_ptr<QTcpSocket> socket;
        std::function<QByteArray()> next;
        QByteArray buffer;
        QElapsedTimer sent;
    };
    // Sized once, before the handlers take references to its elements; growing it later would
    // leave those references dangling.
    std::vector<Client> clients;
    std::vector<double> latenciesMs;
    int failures = 0;
    // Set when the time is up. From then on a client that gets its answer sends nothing more.
    bool stopping = false;
    // Clients that still have an answer to come once stopping is set; the loop ends when this
    // reaches 0.
    int open = 0;
};

struct Figures {
    double perSecond = 0;
    double p50 = 0;
    double p99 = 0;
    int failures = 0;
};

// Runs a closed load: each client has one request under way, so more clients mean more requests at
// once. `makeNext` is called once per client with its index and returns the function that makes
// that client's requests.
Figures run(quint16 port, int clientCount, double seconds, const std::function<std::function<QByteArray()>(int)>& makeNext) {
    Load load;
    load.clients.resize(size_t(clientCount));
    // Declared after `load`, so it is destroyed first. The handlers are tied to it and are
    // disconnected before the sockets they use go away.
    QEventLoop loop;
    for (int i = 0; i < clientCount; ++i) {
        Load::Client& c = load.clients[size_t(i)];
        c.socket = std::make_unique<QTcpSocket>();
        c.next = makeNext(i);
        c.socket->connectToHost(QHostAddress::LocalHost, port);
        c.socket->waitForConnected(5000);
        QObject::connect(c.socket.get(), &QTcpSocket::readyRead, &loop, [&load, &loop, &c] {
            c.buffer += c.socket->readAll();
            // One readyRead may bring part of an answer or all of it, so the buffer is parsed
            // until no complete answer is left; an incomplete rest waits for the next signal.
            for (;;) {
                const auto [status, used] = parseAnswer(c.buffer);
                if (used == 0) return;
                c.buffer.remove(0, used);
                // Taken before the next request is made, so a latency covers its own request only.
                // Failed answers are kept in the latencies and the rate as well, and counted
                // apart.
                load.latenciesMs.push_back(double(c.sent.nsecsElapsed()) / 1e6);
                if (status < 200 || status > 299) ++load.failures;
                if (load.stopping) {
                    if (--load.open == 0) loop.quit();
                    return;
                }
                // The clock starts before next() runs, so making the body is part of the latency.
                // That is why request bodies are kept cheap to build.
                c.sent.start();
                c.socket->write(c.next());
            }
        });
    }
    // Started after every client has connected, so connecting is not in the rate.
    QElapsedTimer wall;
    wall.start();
    for (Load::Client& c : load.clients) {
        ++load.open;
        c.sent.start();
        c.socket->write(c.next());
    }
    // The timer only raises the flag. Requests under way are still answered and counted, and the
    // elapsed time runs until the last of them, so the rate matches what was counted.
    QTimer::singleShot(int(seconds * 1000), &loop, [&] { load.stopping = true; });
    loop.exec();
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    std::sort(load.latenciesMs.begin(), load.latenciesMs.end());
    // The sample at the rank rounded down: of 1000 latencies, p99 is index 989 (0.99 * 999 =
    // 989.01) and p50 is index 499. Needs the sorted list.
    const auto at = [&](double q) {
        return load.latenciesMs.empty() ? 0.0 : load.latenciesMs[size_t(q * double(load.latenciesMs.size() - 1))];
    };
    return {double(load.latenciesMs.size()) / elapsed, at(0.5), at(0.99), load.failures};
}

// Waits until the program's output holds `ready`, at most 300 rounds of 100 ms, about 30 seconds,
// and ends the whole run if it never does. Both output channels are merged, so it may be printed
// on either. The caller owns the process and hands it to stopProcess().
QProcess* startProcess(const QString& program, const QStringList& args, const char* ready) {
    auto* p = new QProcess;
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(program, args);
    QByteArray out;
    for (int i = 0; i < 300 && !out.contains(ready); ++i) {
        p->waitForReadyRead(100);
        // The output is gathered and searched as a whole, since the word may be split between two
        // reads.
        out += p->readAll();
    }
    if (!out.contains(ready)) {
        std::fprintf(stderr, "%s did not start: %s\n", qPrintable(program), out.constData());
        std::exit(1);
    }
    // Its log (a line per request) is read and dropped, so the pipe never fills.
    QObject::connect(p, &QProcess::readyRead, p, [p] { p->readAll(); });
    return p;
}

void stopProcess(QProcess* p) {
    // Asks the program to end and gives it 15 seconds; deleting a QProcess that is still running
    // kills it.
    p->terminate();
    p->waitForFinished(15000);
    delete p;
}

// A row, beside the floor (the bare server with as many clients, measured in this run) and the
// ratio to it.
void print(const char* what, const char* storage, int clients, const Figures& f, double floor) {
    std::printf("%-22s %-10s %3d  %9.0f  %8.2f  %8.2f  %9.0f  %5.2f  %s\n", what, storage, clients, f.perSecond, f.p50,
                f.p99, floor, floor > 0 ? f.perSecond / floor : 0.0,
                f.failures ? qPrintable(QStringLiteral("(%1 failed)").arg(f.failures)) : "");
    std::fflush(stdout);
}

// The child side of the floor measurement: no storage, no JSON work, just Qt's HTTP handling.
int bare(quint16 port) {
    QHttpServer server;
    server.route(QStringLiteral("/"), [] { return QByteArrayLiteral(R"({"status":"ok"})"); });
    if (server.listen(QHostAddress::LocalHost, port) == 0) return 1;
    std::printf("bare server listening\n");
    // Output to a pipe is buffered, so without the flush startProcess() would not see "listening"
    // and would give up.
    std::fflush(stdout);
    return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Checked before anything is printed or set up: this is the program started again by itself as
    // the bare server.
    if (args.size() == 3 && args[1] == QLatin1String("--bare")) return bare(quint16(args[2].toUInt()));
    double seconds = 2.0;
    if (const qsizetype at = args.indexOf(QStringLiteral("--seconds")); at > 0) seconds = args.value(at + 1).toDouble();
    // The largest count must not exceed the 16 accounts that are filled below, as client i signs
    // with account i. scaling() needs both 1 and 4.
    const std::vector<int> clientCounts = {1, 4, 16};
    const QString only = args.indexOf(QStringLiteral("--only")) > 0 ? args.value(args.indexOf(QStringLiteral("--only")) + 1) : QString();
    const QString onlyStorage =
        args.indexOf(QStringLiteral("--storage")) > 0 ? args.value(args.indexOf(QStringLiteral("--storage")) + 1) : QString();
    // A case-sensitive part of the name is enough: "upload" selects "bulk upload, 50 drinks".
    const auto wanted = [&](const char* what) { return only.isEmpty() || QLatin1String(what).contains(only); };
    const QString serverBinary = args.indexOf(QStringLiteral("--server")) > 0
                                     ? args.value(args.indexOf(QStringLiteral("--server")) + 1)
                                     : QStringLiteral(TIDELO_SERVER_BINARY);

    std::printf("%-22s %-10s %3s  %9s  %8s  %8s  %9s  %5s\n", "operation", "storage", "cl", "req/s", "p50 ms", "p99 ms",
                "floor", "ratio");
    std::map<int, double> floor;  // the bare server's requests per second, by clients
    std::vector<QString> summary;
    // Adds a line only when both counts were measured, so an operation left out by --only is
    // passed over. 3000 req/s with 4 clients over 1000 with one gives 3.00x.
    const auto scaling = [&](const char* what, const char* storage, const std::map<int, double>& perSecond) {
        if (perSecond.count(1) && perSecond.count(4) && perSecond.at(1) > 0)
            summary.push_back(QStringLiteral("%1, %2: 4 clients / 1 client = %3x (target >= 3x on 4 or more cores; %4 here)")
                                  .arg(QLatin1String(what), QLatin1String(storage))
                                  .arg(perSecond.at(4) / perSecond.at(1), 0, 'f', 2)
                                  .arg(QThread::idealThreadCount()));
    };
    {
        // Measured first, because every later row is printed beside the floor for its client
        // count.
        const quint16 port = freePort();
        QProcess* server = startProcess(QCoreApplication::applicationFilePath(),
                                        {QStringLiteral("--bare"), QString::number(port)}, "listening");
        const QByteArray request = httpRequest("GET", "/", {}, {});
        for (int n : clientCounts) {
            const Figures f = run(port, n, seconds, [&](int) { return [&] { return request; }; });
            floor[n] = f.perSecond;
            print("bare QHttpServer", "-", n, f, f.perSecond);
        }
        stopProcess(server);
    }

    tidelo::test::PgCluster& pg = tidelo::test::PgCluster::shared();
    for (const char* storage : {"SQLite", "PostgreSQL"}) {
        if (!onlyStorage.isEmpty() && onlyStorage != QLatin1String(storage)) continue;
        // Stays empty for SQLite; below, that is what leaves --database out and skips the
        // round-trip count.
        QString database;
        if (QLatin1String(storage) == QLatin1String("PostgreSQL")) {
            if (!pg.available()) {
                std::printf("PostgreSQL skipped: %s\n", qPrintable(pg.reason()));
                continue;
            }
            database = pg.freshDatabase();
        }
        QTemporaryDir data;
        const quint16 port = freePort();
        // A million requests a minute is about 16,667 a second, set high because each refused
        // request would count as a failure.
        QStringList serverArgs = {QStringLiteral("--data"), data.path(), QStringLiteral("--listen"),
                                  QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--requests-per-minute"),
                                  QStringLiteral("1000000")};
        if (!database.isEmpty()) serverArgs << QStringLiteral("--database") << database;
        QProcess* server = startProcess(serverBinary, serverArgs, "listening");

        // 16 accounts, each with 300 drinks in March (the bulk uploads below go into April, so the
        // month pull reads the same 300 in every run) and 5 contacts (the last five accounts).
        std::vector<Account> accounts;
        // Accounts 0 to 15 are the clients; 16 to 20 serve only as their contacts.
        for (int i = 0; i < 21; ++i) accounts.push_back(signIn(port));
        // Shared by all accounts, so the seeded ids run from seed_1 to seed_4800 (16 accounts, 6
        // batches of 50).
        int serial = 0;
        for (int i = 0; i < 16; ++i) {
            const Account& a = accounts[size_t(i)];
            for (int batch = 0; batch < 6; ++batch)
                exchange(port, "POST", "/api/drink-logs/bulk-sync", drinks(50, "seed_", &serial), a.token);
            for (int k = 16; k < 21; ++k) {
                // The code is read with the contact's own token, then looked up and added with the
                // token of the account that gets the contact.
                const std::string code = exchange(port, "GET", "/api/care/friend-code", {}, accounts[size_t(k)].token)["friendCode"];
                exchange(port, "GET", "/api/care/friend-lookup?code=" + QByteArray::fromStdString(code), {}, a.token);
                exchange(port, "POST", "/api/care/contacts",
                         Json{{"contactId", accounts[size_t(k)].userId.toStdString()}, {"nickname", "水友"}}, a.token);
            }
        }

        std::map<int, double> signInRate, bulkRate, pullRate, contactRate;
        using MakeNext = std::function<std::function<QByteArray()>(int)>;
        // `makeNext` works in three steps: the client count gives a function of the client's
        // index, and that gives the function that makes each request. Work done in the outer two
        // happens before the clock starts. An unwanted operation leaves its map empty.
        const auto measure = [&](const char* what, std::map<int, double>* perSecond, const std::function<MakeNext(int)>& makeNext) {
            if (!wanted(what)) return;
            for (int n : clientCounts) {
                const Figures f = run(port, n, seconds, makeNext(n));
                print(what, storage, n, f, floor[n]);
                (*perSecond)[n] = f.perSecond;
            }
        };
        measure("sign-in", &signInRate, [&](int) -> MakeNext {
            return [&](int i) {
                // Made once per client, so only the header is put together per request. The inner
                // function copies it, because this local is gone by the time requests are sent.
                const QByteArray body = Json{{"deviceId", accounts[size_t(i)].deviceId.toStdString()}}.dump().c_str();
                return [=] { return httpRequest("POST", "/auth/device", body, {}); };
            };
        });
        measure("bulk upload, 50 drinks", &bulkRate, [&](int n) -> MakeNext {
            // `n` is copied, as the parameter ends with the outer call while this function lives
            // on.
            return [&, n](int i) {
                const QByteArray token = accounts[size_t(i)].token;
                // Shared, so copies of the function go on with one count; a plain int captured by
                // value would be const in the lambda.
                auto counter = std::make_shared<int>(0);
                // Client count and index are both in the prefix: "b1_0_1" and "b4_0_1" are
                // different drinks, so a run uploads new rows rather than repeating those of an
                // earlier run.
                const QByteArray prefix = "b" + QByteArray::number(n) + "_" + QByteArray::number(i) + "_";
                return [=] {
                    return httpRequest("POST", "/api/drink-logs/bulk-sync", drinksBody(50, prefix, counter.get(), 4), token);
                };
            };
        });
        measure("month pull", &pullRate, [&](int) -> MakeNext {
            return [&](int i) {
                const QByteArray token = accounts[size_t(i)].token;
                return [=] {
                    // The limit of 1000 is above the 300 drinks seeded for each account, so it
                    // doesn't cut the month short.
                    return httpRequest("GET", "/api/drink-logs?startDate=2026-03-01&endDate=2026-03-31&tzOffset=480&limit=1000",
                                       {}, token);
                };
            };
        });
        measure("contact list (5)", &contactRate, [&](int) -> MakeNext {
            return [&](int i) {
                const QByteArray token = accounts[size_t(i)].token;
                return [=] { return httpRequest("GET", "/api/care/contacts", {}, token); };
            };
        });
        // Stopped before its data directory goes out of scope, and before the relayed server
        // starts, so the two don't run side by side.
        stopProcess(server);
        scaling("sign-in", storage, signInRate);
        scaling("bulk upload", storage, bulkRate);
        scaling("month pull", storage, pullRate);
        scaling("contact list", storage, contactRate);
        for (int n : clientCounts)
            if (floor[n] > 0 && contactRate.count(n))
                summary.push_back(QStringLiteral("contact list, %1, %2 clients: %3 % of the bare server's %4 req/s (target >= 50 %)")
                                      .arg(QLatin1String(storage))
                                      .arg(n)
                                      .arg(100.0 * contactRate[n] / floor[n], 0, 'f', 0)
                                      .arg(floor[n], 0, 'f', 0));

        // The name must match the one given to measure(): if that was skipped, bulkRate is empty
        // and the lines below would show 0 req/s.
        if (!database.isEmpty() && wanted("bulk upload, 50 drinks")) {
            // The database's round trips of one bulk upload, counted by a relay between a second
            // server and PostgreSQL (after one upload that prepares the statements).
            QUrl address(database);
            // The relay takes the database's real port first; only then is the address turned to
            // the relay's own port, which the second server connects to.
            tidelo::test::TcpRelay relay(quint16(address.port()));
            address.setPort(relay.port());
            QTemporaryDir relayedData;
            const quint16 relayedPort = freePort();
            QProcess* relayed = startProcess(
                serverBinary,
                {QStringLiteral("--data"), relayedData.path(), QStringLiteral("--listen"),
                 QStringLiteral("127.0.0.1:%1").arg(relayedPort), QStringLiteral("--requests-per-minute"),
                 QStringLiteral("1000000"), QStringLiteral("--database"), address.toString()},
                "listening");
            const Account a = signIn(relayedPort);
            // Goes on through the first upload and the counted ones: rt_1 to rt_50, then rt_51 and
            // up, so each upload brings new drinks.
            int relayedSerial = 0;
            exchange(relayedPort, "POST", "/api/drink-logs/bulk-sync", drinks(50, "rt_", &relayedSerial, 5), a.token);
            // Read after the first upload, so start-up, sign-in and preparing are left out. The
            // difference over 20 uploads is the figure: 200 round trips would give 10.0.
            const qint64 before = relay.roundTrips();
            constexpr int uploads = 20;
            for (int i = 0; i < uploads; ++i)
                exchange(relayedPort, "POST", "/api/drink-logs/bulk-sync", drinks(50, "rt_", &relayedSerial, 5), a.token);
            for (int n : clientCounts)
                summary.push_back(QStringLiteral("bulk upload of 50 new drinks, PostgreSQL, %1 clients: %2 req/s (target >= 1000)")
                                      .arg(n)
                                      .arg(bulkRate[n], 0, 'f', 0));
            summary.push_back(QStringLiteral("bulk upload of 50 new drinks, PostgreSQL: %1 database round trips a request (target <= 10)")
                                  .arg(double(relay.roundTrips() - before) / uploads, 0, 'f', 1));
            // Must come before the end of this block, where the relay it talks through and its
            // data directory are destroyed.
            stopProcess(relayed);
        }
    }
    std::printf("\n");
    // Kept until the end so the target lines stand together below the table.
    for (const QString& line : summary) std::printf("%s\n", qPrintable(line));
    return 0;
}
