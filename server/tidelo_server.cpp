#include "tidelo_server.h"

#include <QAbstractHttpServer>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>
#include <QTimer>
#include <QUrlQuery>
#include <QThread>
#include <array>
#include <atomic>
#include <climits>
#include <mutex>
#include <unordered_map>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <map>
#include <optional>

#include "models/drink_contract.h"
#include "models/json_fields.h"
#include "models/user_profile.h"
#include "store.h"
#include "store_pool.h"
#include "utc_time.h"
#include "utils/json.h"

namespace tidelo::server {

using Json = nlohmann::ordered_json;
using Status = QHttpServerResponder::StatusCode;

namespace {

std::string s(const QString& text) {
    return text.toStdString();
}

// Failures share the shape {"error": {"code": ..., "message": ...}}: code is a fixed word for
// programs, message is text for people. The proxy looks for the same "error" member to decide
// whether an upstream's body can go out as it is.
Json error(const char* code, const QString& message) {
    return Json{{"error", Json{{"code", code}, {"message", s(message)}}}};
}

struct Answer {
    int status = 200;
    Json body;
    // Set: sent as it is instead of the JSON body.
    QByteArray raw;
    QByteArray contentType;
    // Set: the answer is written on the event loop by this instead, in its own time (the AI proxy
    // streams the upstream's answer as it comes). It logs the request's end itself.
    std::function<void(QHttpServerResponder&&, QElapsedTimer)> onLoop;
};

Answer fail(int status, const char* code, const QString& message) {
    return {status, error(code, message)};
}
Answer invalid(const QString& message) {
    return fail(400, "VALIDATION_ERROR", message);
}

// The URL alphabet has no dot, which is what lets verifyAccess split a token on dots.
QByteArray base64Url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// The count must be a multiple of 4: the generator fills whole 32-bit words, so 16 bytes take 4 of
// them and 32 bytes take 8, while a count of 18 would leave its last 2 bytes uninitialized.
// Secrets and tokens are made from this, hence the operating system's generator and not a seeded
// one.
QByteArray randomBytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), count / 4);
    return bytes;
}

// Gives 64 hex digits. The store finds device ids and refresh tokens by this text, so a change to
// the hash or its spelling would orphan the rows already stored.
QString sha256(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Compares in time that does not depend on where the first difference is.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    // A signature has a fixed length (32 bytes make 43 characters), so leaving early here tells
    // nothing about its content.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // The OR gathers the differing bits of each pair: one mismatch leaves diff non-zero, and the
    // loop still runs to the end.
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// A request body read as JSON; nullopt when it is not JSON or nests too deeply to be handled.
std::optional<Json> parseJson(const QByteArray& body) {
    // The depth is measured on the raw text, before the parser builds a value that would later
    // have to be walked and destroyed level by level.
    if (jsonfield::tooDeepAt(std::string_view(body.constData(), size_t(body.size())))) return std::nullopt;
    // The last argument turns exceptions off, so bad text comes back as a discarded value. An
    // empty body is bad text too, which is why signIn deals with it before calling this.
    Json json = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    return json;
}

// A missing member, a null and a value of another type all read as an empty string, so callers
// that must tell these apart have to look at the member themselves, as drinkFrom does.
QString textOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// A drink as the app sends it, checked by the same rule the app records by; a missing or null
// icon, description or local id counts as absent. Either the drink or why it can never be stored.
struct ParsedDrink {
    std::optional<Store::Drink> drink;
    QString error;
};

ParsedDrink drinkFrom(const Json& j) {
    const auto refuse = [](const QString& why) { return ParsedDrink{std::nullopt, why}; };
    if (!j.is_object()) return refuse(QStringLiteral("饮水记录格式错误"));
    const auto ml = j.find("ml");
    if (ml == j.end() || !ml->is_number_integer()) return refuse(QStringLiteral("饮水量须为整数"));
    const long long amount = ml->is_number_unsigned() && ml->get<std::uint64_t>() > std::uint64_t(LLONG_MAX)
                                 ? LLONG_MAX
                                 : ml->get<long long>();
    if (auto e = drinkcontract::amountError(amount)) return refuse(*e);
    const auto at = j.find("loggedAt");
    if (at == j.end() || !at->is_string()) return refuse(QStringLiteral("缺少饮水时间"));
    const std::optional<qint64> time = parseIsoTime(QString::fromStdString(at->get<std::string>()));
    if (!time) return refuse(QStringLiteral("饮水时间格式错误"));
    QString texts[3];
    const char* const keys[3] = {"icon", "description", "localId"};
    for (int i = 0; i < 3; ++i) {
        const auto it = j.find(keys[i]);
        if (it == j.end() || it->is_null()) continue;
        if (!it->is_string()) return refuse(QStringLiteral("%1 须为文本").arg(QLatin1String(keys[i])));
        texts[i] = QString::fromStdString(it->get<std::string>());
    }
    if (auto e = drinkcontract::textError(texts[0], texts[1])) return refuse(*e);
    if (texts[2].size() > drinkcontract::kMaxLocalIdLength) return refuse(QStringLiteral("localId 过长"));
    // Never a null text: the columns are NOT NULL, and a null would fail the whole request.
    const QString icon = texts[0].isEmpty() ? QStringLiteral("💧") : texts[0];
    const QString description = texts[1].isNull() ? QStringLiteral("") : texts[1];
    return ParsedDrink{Store::Drink{{}, texts[2], int(amount), icon, description, *time}, {}};
}

// The sender's UTC offset in minutes east, when the body carries a plausible one.
std::optional<int> zoneOf(const Json& body) {
    if (!body.is_object()) return std::nullopt;
    const auto it = body.find("tzOffset");
    if (it == body.end() || !it->is_number_integer()) return std::nullopt;
    const long long offset = it->get<long long>();
    if (offset < -14 * 60 || offset > 14 * 60) return std::nullopt;
    return int(offset);
}

// The localId is left out; bulk sync reports it in its own idMap. The time goes out in UTC
// whatever offset it came in with.
Json drinkJson(const Store::Drink& d) {
    return Json{{"id", s(d.id)},
                {"ml", d.ml},
                {"icon", s(d.icon)},
                {"description", s(d.description)},
                {"loggedAt", s(utcText(d.loggedAtMs))}};
}

// The start of `day` at the given offset (minutes east of UTC), in ms since the epoch.
qint64 dayStart(const QDate& day, int offsetMinutes) {
    // Takes midnight as if the day were in UTC, then moves it by the offset. For +480 minutes that
    // is 480 * 60000 = 28,800,000 ms earlier, so the day starts at 16:00 UTC on the day before. A
    // negative offset moves it later.
    return QDateTime(day, QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch() - qint64(offsetMinutes) * 60000;
}

// Exact for the days counted here: at a fixed offset no clock change makes a day longer or
// shorter.
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

// A short, non-secret handle of an account for the log.
QString shortId(const QString& accountId) {
    // The dash marks requests that never got as far as a verified token, such as sign-ins.
    return accountId.isEmpty() ? QStringLiteral("-") : accountId.left(10);
}

// Whether `path` fits `pattern`, in which a segment "{name}" stands for any one non-empty segment
// (whose text goes to *param).
bool fits(QStringView pattern, QStringView path, QString* param) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < pattern.size()) {
        if (pattern[i] == u'{') {
            qsizetype end = j;
            while (end < path.size() && path[end] != u'/') ++end;
            if (end == j) return false;
            *param = path.mid(j, end - j).toString();
            i = pattern.indexOf(u'}', i) + 1;
            j = end;
            continue;
        }
        if (j >= path.size() || path[j] != pattern[i]) return false;
        ++i;
        ++j;
    }
    return j == path.size();
}

// An address in one form, whether it came as IPv4 or IPv4-mapped IPv6 (a socket listening on
// "::" sees "::ffff:10.0.0.1").
QHostAddress plainAddress(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

// A request id a proxy may hand on: short and of harmless characters (it goes into the log).
bool saneRequestId(const QByteArray& id) {
    if (id.isEmpty() || id.size() > 64) return false;
    for (char c : id)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
    return true;
}

constexpr std::array<double, 12> kLatencyBuckets = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                    0.1,   0.25,   0.5,   1,    2.5,   10};

}  // namespace

QString normalizeInviteCode(const QString& code) {
    QString out;
    for (QChar c : code)
        if (c.isLetterOrNumber()) out += c.toUpper();
    return out;
}

QString inviteHash(const QString& code) {
    return sha256(QStringLiteral("invite:") + normalizeInviteCode(code));
}

int lockDataFolder(const QString& dataDir, bool exclusive) {
    const QByteArray path = QFile::encodeName(QDir(dataDir).filePath(QStringLiteral("tidelo-server.lock")));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

Registration defaultRegistrationFor(const QString& listenHost) {
    if (listenHost == QLatin1String("localhost")) return Registration::open;
    QHostAddress address;
    return address.setAddress(listenHost) && plainAddress(address).isLoopback() ? Registration::open
                                                                                 : Registration::invite;
}

QString newInviteCode() {
    // The friend codes' alphabet (no 0/O, 1/I), 12 characters: about 60 bits.
    static constexpr char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString code;
    for (int i = 0; i < 12; ++i) {
        if (i > 0 && i % 4 == 0) code += u'-';
        code += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))]);
    }
    return code;
}

class HttpFront;
class GuardedTcpServer;

namespace {

// Set on a database thread while it runs a request: that thread's own connection, and the time
// the request came in (read once, on the event loop, so a handler sees one "now" throughout).
thread_local Store* tStore = nullptr;
thread_local qint64 tNowMs = -1;

}  // namespace

struct Server::Impl {
    ServerOptions options;
    QByteArray secret;
    QString aiKey;
    // Destroyed in reverse: the connections go first, so a proxy stream that ends with the
    // network below finds its app connection gone and writes nothing.
    std::unique_ptr<QNetworkAccessManager> network;
    std::unique_ptr<HttpFront> http;
    quint16 port = 0;
    QString driverName;

    Registration registration = Registration::open;
    QList<QPair<QHostAddress, int>> trusted;  // subnets
    GuardedTcpServer* tcp = nullptr;
    bool stopping = false;
    int openStreams = 0;  // AI proxy answers still streaming
    int folderLock = -1;  // lockDataFolder, shared

    struct Window {
        qint64 minute = 0;
        int count = 0;
    };
    // The rate windows and last-seen marks are shared by the database threads.
    std::mutex windowsMutex;
    QHash<QString, Window> windows;
    // When each account's last-seen time was last written by this process (written at most every
    // few minutes, not on every request).
    QHash<QString, qint64> touched;

    struct Metrics {
        std::map<std::tuple<QString, QByteArray, int>, qint64> requests;  // route, method, status
        std::array<qint64, kLatencyBuckets.size()> buckets{};
        qint64 count = 0;
        double sumSeconds = 0;
    } metrics;
    std::mutex metricsMutex;
    std::atomic<qint64> databaseErrors{0};

    // Who may call a route: anyone; anyone, so many times a minute from one address; or a signed-in
    // account, so many times a minute.
    enum class Access { open, perAddress, signedIn };
    struct Call;
    using Handler = std::function<Answer(Call&)>;
    struct Route {
        QByteArray method;
        // A path, in which "{id}" stands for one segment (Call::param).
        QString pattern;
        Access access;
        // Run on a database thread, inside the wrappers of its access.
        Handler handler;
        // On the health check's own connection, which a queue of requests never holds up.
        bool health = false;
    };
    // Every route the server answers, built once by start().
    std::vector<Route> routes;
    // What a known path answers to a method it has no route for, behind the path's own access
    // (so an unknown method under /api is still asked to sign in first).
    std::array<Handler, 3> noSuchMethod;
    void buildRoutes();
    Handler guarded(Access access, Handler handler);
    Handler perAddress(Handler next);
    Handler signedIn(Handler next);

    struct Call {
        QByteArray method;
        QString path;
        QString route;  // the pattern of the path's route (for the metrics); empty: no such path
        QString param;  // the part of the path that "{id}" stands for
        const Handler* handler = nullptr;
        bool health = false;
        QUrlQuery query;
        QByteArray body;
        QByteArray authorization;
        QString remote;  // the client: the peer, or the address a trusted proxy names
        QString requestId;
        QString account;
        std::optional<int> storedZone;  // the account's zone as stored (none: never said)
        qint64 nowMs = 0;
    };

    // Requests handed to the database threads, until their answer is written (or the time-out
    // answered them). Event loop only.
    struct Pending {
        explicit Pending(QHttpServerResponder&& r) : responder(std::move(r)) {}
        QHttpServerResponder responder;
        QPointer<QTcpSocket> socket;
        Call call;
        QElapsedTimer timer;
        bool health = false;
        // 0 waiting, 1 taken by a database thread, 2 given up (answered 503).
        std::shared_ptr<std::atomic<int>> state = std::make_shared<std::atomic<int>>(0);
        std::multimap<qint64, quint64>::iterator deadline;
    };
    std::unordered_map<quint64, std::unique_ptr<Pending>> pending;
    quint64 nextPending = 0;
    // When each pending request is answered 503 (ms on `clock`), soonest first, and the one timer
    // that wakes at the soonest. (A timer of its own per request costs more than the request:
    // the event loop keeps its timers in a list that each start and stop walks, and a busy server
    // has thousands waiting.)
    std::multimap<qint64, quint64> deadlines;
    QTimer* expiry = nullptr;
    qint64 expiryAt = -1;
    QElapsedTimer clock;
    // A health check still waiting for the database (a stalled one is not asked again).
    bool healthChecking = false;
    // Where the database threads send their answers: the event loop's object, none once stopping.
    // What waits for the event loop is queued here and taken in one go: one posted event (and one
    // wake-up of the loop) for however many answers came in meanwhile, not one each.
    struct Mailbox {
        std::mutex mutex;
        QObject* target = nullptr;
        std::vector<std::function<void()>> letters;
    };
    // From any thread: `letter` runs on the event loop. False (and dropped) once stopping.
    bool send(std::function<void()> letter) const {
        std::lock_guard lock(mailbox->mutex);
        if (!mailbox->target) return false;
        mailbox->letters.push_back(std::move(letter));
        if (mailbox->letters.size() > 1) return true;  // an event to take them is on its way
        QMetaObject::invokeMethod(
            mailbox->target,
            [box = mailbox] {
                std::vector<std::function<void()>> letters;
                {
                    std::lock_guard lock(box->mutex);
                    letters.swap(box->letters);
                }
                for (const auto& letter : letters) letter();
            },
            Qt::QueuedConnection);
        return true;
    }
    std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox>();
    QThread* loopThread = nullptr;

    ~Impl() {
        {
            std::lock_guard lock(mailbox->mutex);
            mailbox->target = nullptr;
        }
        pool.stop(10000);
        healthPool.stop(1000);
        if (folderLock >= 0) ::close(folderLock);
    }

    // Declared last so that they stop first: their threads may still reach into the members above.
    StorePool pool;
    StorePool healthPool;

    qint64 nowMs() const {
        if (tNowMs >= 0) return tNowMs;
        return options.now ? options.now().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
    }
    Store& db() const { return *tStore; }
    void log(const QString& line) const;

    QString loadSecret();
    QString client(const QHttpServerRequest& request, bool* viaProxy) const;
    bool isTrusted(const QHostAddress& address) const;
    void finish(const Call& call, int status, qint64 elapsedMs);
    QByteArray metricsText();
    void touch(const QString& account);
    void handle(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    void respond(QHttpServerResponder& responder, const Call& call, const Answer& answer, const QElapsedTimer& timer);
    void dispatch(Call call, QHttpServerResponder&& responder, QElapsedTimer timer);
    void complete(quint64 id, const Answer& answer, const Call& call);
    void expire(quint64 id);
    void armExpiry();
    void expireDue();
    Answer run(Call& call);
    // The routes' handlers, on a database thread.
    Answer health(const Call& call);
    Answer metricsPage(const Call& call);
    Answer signIn(const Call& call);
    Answer refresh(const Call& call);
    Answer profile(const Call& call);
    Answer putProfile(const Call& call);
    Answer addDrink(const Call& call);
    Answer drinkPage(const Call& call);
    Answer bulkSync(const Call& call);
    Answer friendCode(const Call& call);
    Answer rotateFriendCode(const Call& call);
    Answer contacts(const Call& call);
    Answer addContact(const Call& call);
    Answer removeContact(const Call& call);
    Answer friendLookup(const Call& call);
    Answer nudge(const Call& call);
    Answer nudges(const Call& call);
    Answer forgetMemory(const Call& call);
    Answer aiChat(const Call& call);
    void keepZone(const Call& call, int zone) {
        if (call.storedZone != zone) db().setZone(call.account, zone);
    }
    void proxy(const Call& call, QHttpServerResponder&& responder, QElapsedTimer timer);
    bool allow(const QString& key);
    std::pair<QString, QString> issueTokens(const QString& account);
    QByteArray sign(const QByteArray& text) const {
        return QMessageAuthenticationCode::hash(text, secret, QCryptographicHash::Sha256);
    }
    QString accessToken(const QString& account);
    std::optional<QString> verifyAccess(const QByteArray& token);
};

// QHttpServer's router is not needed: every request goes to one handler, which may answer later
// (the AI proxy streams its answer as the upstream sends it).
class HttpFront : public QAbstractHttpServer {
public:
    using Handler = std::function<void(const QHttpServerRequest&, QHttpServerResponder&&)>;
    explicit HttpFront(Handler handler) : handler_(std::move(handler)) {}

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        // The responder is moved into the handler, which may keep it past this call, as proxy
        // does. Returning true tells Qt that the request is taken even if nothing has been written
        // yet.
        handler_(request, makeResponder(request, socket));
        return true;
    }
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
        makeResponder(request, socket).write(Status::NotFound);
    }

private:
    Handler handler_;
};

// Qt's HTTP server holds a whole request in memory before handing it on, however large. A
// connection that sends more than any request may hold before it gets its answer is cut off as
// the bytes arrive, so an oversized upload never fills the server's memory. It also knows which
// connections are in the middle of a request (bytes received, no answer yet), for a graceful stop,
// and speaks TLS when given a configuration.
//
// No client holds the server's descriptors: a connection that sends nothing for the idle time is
// closed, and one past the total or per-address cap is answered 503 and closed at once (never
// left waiting in the queue).
class GuardedTcpServer : public QTcpServer {
public:
    struct Limits {
        qint64 requestBytes = 0;
        int idleMs = 60000;
        int total = 4000;
        int perAddress = 64;
    };
    GuardedTcpServer(Limits limits, std::function<bool(const QHostAddress&)> exempt,
                     std::function<void(const QString&)> log, QObject* parent)
        : QTcpServer(parent), limits_(limits), exempt_(std::move(exempt)), log_(std::move(log)) {}

    void setTls(const QSslConfiguration& tls) { tls_ = tls; }
    int requestsInFlight() const { return int(busy_.size()); }
    // A connection whose request is being answered (the database or the AI upstream is at work)
    // is not idle, however long that takes; one that stopped half way through a request is.
    void setAnswering(QTcpSocket* socket, bool on) {
        if (!socket) return;
        if (on)
            answering_.insert(socket);
        else
            answering_.remove(socket);
    }

protected:
    void incomingConnection(qintptr descriptor) override {
        QTcpSocket* socket = nullptr;
        if (tls_) {
            auto* secure = new QSslSocket(this);
            secure->setSslConfiguration(*tls_);
            socket = secure;
        } else {
            socket = new QTcpSocket(this);
        }
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        const QHostAddress peer = plainAddress(socket->peerAddress());
        const bool counted = !exempt_(peer);
        const QString overCap = open_ >= limits_.total ? QStringLiteral("total")
                                : counted && perAddress_.value(peer) >= limits_.perAddress
                                    ? QStringLiteral("per address")
                                    : QString();
        if (!overCap.isEmpty()) {
            refuse(socket, overCap);
            return;
        }
        ++open_;
        if (counted) perAddress_[peer]++;
        connect(socket, &QObject::destroyed, this, [this, socket, peer, counted] {
            --open_;
            if (counted && --perAddress_[peer] <= 0) perAddress_.remove(peer);
            busy_.remove(socket);
            answering_.remove(socket);
        });
        // The HTTP server writes an answer's head and body separately: with Nagle's algorithm the
        // body of a larger answer (a month of drinks) then waits for the client's delayed ACK,
        // some 40 ms on Linux.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (auto* secure = qobject_cast<QSslSocket*>(socket)) {
            QObject::connect(secure, &QSslSocket::sslErrors, secure, [secure] { secure->abort(); });
            secure->startServerEncryption();
        }
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setInterval(limits_.idleMs);
        connect(idle, &QTimer::timeout, socket, [this, socket, idle] {
            if (answering_.contains(socket) || socket->bytesToWrite() > 0) {
                idle->start();
                return;
            }
            socket->abort();
            socket->deleteLater();
        });
        idle->start();
        auto received = std::make_shared<qint64>(0);
        // Connected before the HTTP server's own handler, so this sees each piece before it is read.
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received, idle] {
            idle->start();
            *received += socket->bytesAvailable();
            if (*received > 0) busy_.insert(socket);
            if (*received <= limits_.requestBytes) return;
            log_(QStringLiteral("connection from %1 cut off: more than %2 bytes before an answer")
                     .arg(socket->peerAddress().toString())
                     .arg(limits_.requestBytes));
            busy_.remove(socket);
            socket->abort();
        });
        connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket, received, idle] {
            idle->start();
            *received = 0;
            busy_.remove(socket);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            busy_.remove(socket);
            answering_.remove(socket);
        });
        addPendingConnection(socket);
    }

private:
    void refuse(QTcpSocket* socket, const QString& which) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // One line a second at most: a flood must not flood the log too.
        if (now - lastRefusalLogMs_ >= 1000) {
            lastRefusalLogMs_ = now;
            log_(QStringLiteral("connection from %1 refused: too many connections (%2)")
                     .arg(plainAddress(socket->peerAddress()).toString(), which));
        }
        if (qobject_cast<QSslSocket*>(socket)) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        static const QByteArray body =
            QByteArray::fromStdString(error("TOO_MANY_CONNECTIONS", QStringLiteral("连接过多，请稍后再试")).dump());
        socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
                      "Retry-After: 5\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        // A peer that never reads the refusal does not keep the descriptor either.
        QTimer::singleShot(2000, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
    }

    Limits limits_;
    std::function<bool(const QHostAddress&)> exempt_;
    std::function<void(const QString&)> log_;
    std::optional<QSslConfiguration> tls_;
    QSet<QTcpSocket*> busy_;
    QSet<QTcpSocket*> answering_;
    QHash<QHostAddress, int> perAddress_;
    int open_ = 0;
    qint64 lastRefusalLogMs_ = 0;
};

namespace {

void reply(QHttpServerResponder& responder, const Answer& answer, const QString& requestId) {
    const bool raw = !answer.contentType.isEmpty();
    const QByteArray body = raw ? answer.raw : QByteArray::fromStdString(answer.body.dump());
    const QByteArray type = raw ? answer.contentType : QByteArrayLiteral("application/json; charset=utf-8");
    if (answer.status == 429) {
        responder.write(body, {{"Content-Type", type}, {"X-Request-Id", requestId.toLatin1()}, {"Retry-After", "60"}},
                        Status(answer.status));
    } else {
        responder.write(body, {{"Content-Type", type}, {"X-Request-Id", requestId.toLatin1()}}, Status(answer.status));
    }
}

}  // namespace

// Opens nothing yet: the server can serve requests only after start has returned an empty string.
Server::Server(ServerOptions options) : d(std::make_unique<Impl>()) {
    d->options = std::move(options);
}

// Defaulted here, where Impl and HttpFront are complete types, because unique_ptr needs that to
// delete them.
Server::~Server() = default;

quint16 Server::port() const {
    return d->port;
}

QString Server::baseUrl() const {
    const bool tls = !d->options.tlsCertFile.isEmpty();
    const QString host = d->options.listenHost.contains(u':') ? u'[' + d->options.listenHost + u']'
                                                              : d->options.listenHost;
    return QStringLiteral("%1://%2:%3").arg(tls ? QStringLiteral("https") : QStringLiteral("http"), host).arg(d->port);
}

Registration Server::registration() const {
    return d->registration;
}

void Server::stop(std::function<void()> done) {
    if (!d->http || d->stopping) {
        if (done) done();
        return;
    }
    d->stopping = true;
    d->tcp->close();
    d->log(QStringLiteral("stopping: no new connections, finishing %1 request(s) in flight")
               .arg(d->tcp->requestsInFlight() + d->openStreams));
    auto* poll = new QTimer(d->http.get());
    poll->setInterval(20);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(poll, &QTimer::timeout, poll, [this, poll, clock, done = std::move(done)] {
        const int left = d->tcp->requestsInFlight() + d->openStreams;
        if (left > 0 && clock->elapsed() < d->options.shutdownGraceMs) return;
        poll->stop();
        if (left > 0) d->log(QStringLiteral("stopping: %1 request(s) still open after %2 ms are cut").arg(left).arg(clock->elapsed()));
        // Later, off this timer's own call (the front owns it).
        QTimer::singleShot(0, [this, done] {
            d->pending.clear();
            d->deadlines.clear();
            d->expiry = nullptr;
            {
                std::lock_guard lock(d->mailbox->mutex);
                d->mailbox->target = nullptr;
            }
            d->pool.stop(d->options.shutdownGraceMs);
            d->healthPool.stop(1000);
            d->http.reset();
            d->tcp = nullptr;
            d->network.reset();
            if (d->folderLock >= 0) ::close(d->folderLock);
            d->folderLock = -1;
            d->log(QStringLiteral("stopped"));
            if (done) done();
        });
    });
    poll->start();
}

// Fills secret and returns an empty string, or returns an error text for start to pass on. The
// file holds the key in hex: 32 bytes make 64 digits, followed by a newline that trimmed() removes
// on reading.
QString Server::Impl::loadSecret() {
    // The signing secret is made once and kept readable by the server's user only: whoever holds it
    // can sign in as anyone.
    const QString path = QDir(options.dataDir).filePath(QStringLiteral("server-secret"));
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("无法读取 %1").arg(path);
        secret = QByteArray::fromHex(file.readAll().trimmed());
        // A key that is too short stops the start and is not replaced silently, since a new one
        // would end the access tokens signed with the old.
        if (secret.size() < 32) return QStringLiteral("%1 已损坏（删除后重启会生成新的；已签发的登录随之失效）").arg(path);
        return {};
    }
    secret = randomBytes(32);
    // NewOnly makes the open fail if the file has appeared since the check above, so an existing
    // key is not overwritten. The permissions are given at creation, leaving no moment with wider
    // ones. The flush brings a write error to light before tokens are signed with a key that was
    // not kept.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner) ||
        file.write(secret.toHex() + '\n') < 0 || !file.flush())
        return QStringLiteral("无法写入 %1").arg(path);
    return {};
}

QString Server::start() {
    if (d->options.dataDir.isEmpty()) return QStringLiteral("缺少数据目录：--data DIR");
    if (!QDir().mkpath(d->options.dataDir)) return QStringLiteral("无法创建 %1").arg(d->options.dataDir);
    QFile::setPermissions(d->options.dataDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    d->folderLock = lockDataFolder(d->options.dataDir, false);
    if (d->folderLock < 0) return QStringLiteral("%1 正在恢复备份（或无法加锁），稍后再启动").arg(d->options.dataDir);
    if (QString e = d->loadSecret(); !e.isEmpty()) return e;

    d->aiKey = d->options.aiKey;
    if (d->aiKey.isEmpty()) d->aiKey = qEnvironmentVariable("TIDELO_SERVER_AI_KEY").trimmed();
    if (d->aiKey.isEmpty()) {
        QFile keyFile(QDir(d->options.dataDir).filePath(QStringLiteral("ai-key")));
        if (keyFile.open(QIODevice::ReadOnly)) d->aiKey = QString::fromUtf8(keyFile.readAll()).trimmed();
    }

    {
        // The schema is brought up to date once, here; the connections of the pool then find it so.
        Store first;
        first.setStatementTimeout(d->options.databaseTimeoutMs);
        if (QString e = first.open(d->options.dataDir, d->options.databaseUrl, d->options.databasePassword); !e.isEmpty())
            return e;
        d->driverName = first.driverName();
    }
    if (QString e = d->pool.open(std::max(1, d->options.databaseConnections), d->options.dataDir,
                                 d->options.databaseUrl, d->options.databasePassword, d->options.databaseTimeoutMs);
        !e.isEmpty())
        return e;
    if (QString e = d->healthPool.open(1, d->options.dataDir, d->options.databaseUrl, d->options.databasePassword,
                                       d->options.databaseTimeoutMs);
        !e.isEmpty())
        return e;

    QHostAddress address;
    if (d->options.listenHost == QLatin1String("localhost")) {
        address = QHostAddress(QHostAddress::LocalHost);
    } else if (!address.setAddress(d->options.listenHost)) {
        return QStringLiteral("监听地址不是 IP 地址：%1").arg(d->options.listenHost);
    }
    d->registration = d->options.registration.value_or(defaultRegistrationFor(d->options.listenHost));
    for (const QString& entry : d->options.trustedProxies) {
        const QString text = entry.trimmed();
        if (text.isEmpty()) continue;
        QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(text);
        if (subnet.first.isNull()) {
            QHostAddress single;
            if (!single.setAddress(text)) return QStringLiteral("--trusted-proxy 不是地址或网段：%1").arg(text);
            single = plainAddress(single);
            subnet = {single, single.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128};
        }
        d->trusted.append({plainAddress(subnet.first), subnet.second});
    }
    std::optional<QSslConfiguration> tls;
    if (!d->options.tlsCertFile.isEmpty() || !d->options.tlsKeyFile.isEmpty()) {
        if (d->options.tlsCertFile.isEmpty() || d->options.tlsKeyFile.isEmpty())
            return QStringLiteral("HTTPS 需要同时给出 --tls-cert 和 --tls-key");
        if (!QSslSocket::supportsSsl()) return QStringLiteral("此系统的 Qt 不支持 TLS");
        const QList<QSslCertificate> chain = QSslCertificate::fromPath(d->options.tlsCertFile, QSsl::Pem);
        if (chain.isEmpty()) return QStringLiteral("无法读取证书 %1").arg(d->options.tlsCertFile);
        QFile keyFile(d->options.tlsKeyFile);
        if (!keyFile.open(QIODevice::ReadOnly)) return QStringLiteral("无法读取私钥 %1").arg(d->options.tlsKeyFile);
        const QByteArray pem = keyFile.readAll();
        QSslKey key(pem, QSsl::Rsa, QSsl::Pem);
        if (key.isNull()) key = QSslKey(pem, QSsl::Ec, QSsl::Pem);
        if (key.isNull()) return QStringLiteral("无法读取私钥 %1").arg(d->options.tlsKeyFile);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificateChain(chain);
        config.setPrivateKey(key);
        config.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients are not asked for certificates
        tls = config;
    }
    d->buildRoutes();
    d->network = std::make_unique<QNetworkAccessManager>();
    d->http = std::make_unique<HttpFront>(
        [impl = d.get()](const QHttpServerRequest& r, QHttpServerResponder&& out) { impl->handle(r, std::move(out)); });
    // Room for the request line and headers besides the body.
    GuardedTcpServer::Limits limits;
    limits.requestBytes = d->options.maxBodyBytes + 64 * 1024;
    limits.idleMs = d->options.idleTimeoutMs;
    limits.total = d->options.maxConnections;
    limits.perAddress = d->options.maxConnectionsPerAddress;
    auto* tcp = new GuardedTcpServer(
        limits, [impl = d.get()](const QHostAddress& peer) { return impl->isTrusted(peer); },
        [impl = d.get()](const QString& line) { impl->log(line); }, d->http.get());
    if (tls) tcp->setTls(*tls);
    d->tcp = tcp;
    if (!tcp->listen(address, d->options.port))
        return QStringLiteral("无法监听 %1:%2：%3")
            .arg(d->options.listenHost)
            .arg(d->options.port)
            .arg(tcp->errorString());
    d->http->bind(tcp);
    d->clock.start();
    d->expiry = new QTimer(d->http.get());
    d->expiry->setSingleShot(true);
    QObject::connect(d->expiry, &QTimer::timeout, d->http.get(), [impl = d.get()] { impl->expireDue(); });
    d->loopThread = QThread::currentThread();
    {
        std::lock_guard lock(d->mailbox->mutex);
        d->mailbox->target = d->http.get();
    }
    d->port = tcp->serverPort();
    static const char* const registrationNames[] = {"open", "invite", "closed"};
    d->log(QStringLiteral("tidelo-server listening on %1 (storage: %2, registration: %3, AI proxy: %4)")
               .arg(baseUrl(), d->driverName, QLatin1String(registrationNames[int(d->registration)]),
                    d->options.aiUpstream.isEmpty() ? QStringLiteral("not configured")
                                                    : d->options.aiUpstream.toString(QUrl::RemoveUserInfo)));
    return {};
}

// ------------------------------------------------------------------------------------------------
// Tokens

QString Server::Impl::accessToken(const QString& account) {
    // The token is "v1.", the payload in base64url, a dot and the signature. Expiry is in whole
    // seconds: at 1,700,000,000,500 ms with a lifetime of 3600, exp is 1,700,003,600. Nothing is
    // stored, so an access token stays good until it expires.
    const Json payload{{"sub", s(account)}, {"exp", nowMs() / 1000 + options.accessTokenSeconds}, {"typ", "access"}};
    const QByteArray head = "v1." + base64Url(QByteArray::fromStdString(payload.dump()));
    return QString::fromLatin1(head + '.' + base64Url(sign(head)));
}

std::optional<QString> Server::Impl::verifyAccess(const QByteArray& token) {
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3 || parts[0] != "v1") return std::nullopt;
    const QByteArray head = parts[0] + '.' + parts[1];
    // The signature covers the version as well as the payload, and is checked before the payload
    // is decoded, so what follows works on text this server signed.
    if (!sameBytes(base64Url(sign(head)), parts[2])) return std::nullopt;
    const auto payload =
        parseJson(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // The type must match, so that a signed token made for some other use would not pass as an
    // access token.
    if (!payload || !payload->is_object() || textOf(*payload, "typ") != QLatin1String("access")) return std::nullopt;
    const auto exp = payload->find("exp");
    // The moment of expiry already counts as expired: exp 1000 is refused once the clock reads
    // 1,000,000 ms.
    if (exp == payload->end() || !exp->is_number_integer() || exp->get<qint64>() * 1000 <= nowMs())
        return std::nullopt;
    const QString account = textOf(*payload, "sub");
    if (account.isEmpty()) return std::nullopt;
    return account;
}

std::pair<QString, QString> Server::Impl::issueTokens(const QString& account) {
    const QString refreshToken = QStringLiteral("r1.") + QString::fromLatin1(base64Url(randomBytes(32)));
    db().storeRefreshToken(sha256(refreshToken), account, nowMs() + options.refreshTokenSeconds * 1000);
    return {accessToken(account), refreshToken};
}

bool Server::Impl::allow(const QString& key) {
    const qint64 minute = nowMs() / 60000;
    std::lock_guard lock(windowsMutex);
    if (windows.size() > 10000) {
        for (auto it = windows.begin(); it != windows.end();) it = it->minute < minute ? windows.erase(it) : ++it;
    }
    Window& w = windows[key];
    if (w.minute != minute) w = Window{minute, 0};
    return ++w.count <= options.requestsPerMinute;
}

// ------------------------------------------------------------------------------------------------
// Requests

bool Server::Impl::isTrusted(const QHostAddress& address) const {
    const QHostAddress plain = plainAddress(address);
    for (const auto& subnet : trusted)
        if (plain.isInSubnet(subnet)) return true;
    return false;
}

QString Server::Impl::client(const QHttpServerRequest& request, bool* viaProxy) const {
    const QHostAddress peer = plainAddress(request.remoteAddress());
    *viaProxy = false;
    if (trusted.isEmpty() || !isTrusted(peer)) return peer.toString();
    // Each proxy appends the address it got the request from: read from the right, the first
    // address that is not one of our proxies is the client. What lies left of it came from the
    // client itself and may be forged.
    const QList<QByteArray> hops = request.value("X-Forwarded-For").split(',');
    for (qsizetype i = hops.size() - 1; i >= 0; --i) {
        QHostAddress hop;
        if (!hop.setAddress(QString::fromLatin1(hops[i].trimmed()))) break;
        hop = plainAddress(hop);
        if (!isTrusted(hop)) {
            *viaProxy = true;
            return hop.toString();
        }
    }
    return peer.toString();
}

void Server::Impl::finish(const Call& call, int status, qint64 elapsedMs) {
    std::unique_lock lock(metricsMutex);
    metrics.requests[{call.route.isEmpty() ? QStringLiteral("other") : call.route, call.method, status}]++;
    const double seconds = double(elapsedMs) / 1000.0;
    for (size_t i = 0; i < kLatencyBuckets.size(); ++i)
        if (seconds <= kLatencyBuckets[i]) metrics.buckets[i]++;
    metrics.count++;
    metrics.sumSeconds += seconds;
    lock.unlock();
    log(QStringLiteral("%1 %2 %3 %4 -> %5 (%6 ms, account %7)")
            .arg(call.requestId, call.remote, QString::fromLatin1(call.method), call.path)
            .arg(status)
            .arg(elapsedMs)
            .arg(shortId(call.account)));
}

QByteArray Server::Impl::metricsText() {
    QByteArray out;
    const auto line = [&out](const QString& text) { out += text.toUtf8() + '\n'; };
    std::unique_lock lock(metricsMutex);
    line(QStringLiteral("# HELP tidelo_http_requests_total Requests answered, by route, method and status."));
    line(QStringLiteral("# TYPE tidelo_http_requests_total counter"));
    for (const auto& [key, count] : metrics.requests) {
        const auto& [route, method, status] = key;
        line(QStringLiteral("tidelo_http_requests_total{route=\"%1\",method=\"%2\",status=\"%3\"} %4")
                 .arg(route, QString::fromLatin1(method))
                 .arg(status)
                 .arg(count));
    }
    line(QStringLiteral("# HELP tidelo_http_request_duration_seconds Time from a whole request to its answer."));
    line(QStringLiteral("# TYPE tidelo_http_request_duration_seconds histogram"));
    for (size_t i = 0; i < kLatencyBuckets.size(); ++i)
        line(QStringLiteral("tidelo_http_request_duration_seconds_bucket{le=\"%1\"} %2")
                 .arg(kLatencyBuckets[i])
                 .arg(metrics.buckets[i]));
    line(QStringLiteral("tidelo_http_request_duration_seconds_bucket{le=\"+Inf\"} %1").arg(metrics.count));
    line(QStringLiteral("tidelo_http_request_duration_seconds_sum %1").arg(metrics.sumSeconds, 0, 'f', 6));
    line(QStringLiteral("tidelo_http_request_duration_seconds_count %1").arg(metrics.count));
    line(QStringLiteral("# HELP tidelo_database_errors_total Statements the database failed."));
    line(QStringLiteral("# TYPE tidelo_database_errors_total counter"));
    lock.unlock();
    line(QStringLiteral("tidelo_database_errors_total %1").arg(databaseErrors.load()));
    try {
        const Store::Counts counts = db().counts(nowMs());
        line(QStringLiteral("# HELP tidelo_accounts Accounts in the database."));
        line(QStringLiteral("# TYPE tidelo_accounts gauge"));
        line(QStringLiteral("tidelo_accounts %1").arg(counts.accounts));
        line(QStringLiteral("# HELP tidelo_devices_active Devices holding a session that has not expired."));
        line(QStringLiteral("# TYPE tidelo_devices_active gauge"));
        line(QStringLiteral("tidelo_devices_active %1").arg(counts.activeDevices));
    } catch (const DatabaseError& e) {
        databaseErrors++;
        log(QStringLiteral("metrics: %1").arg(QString::fromUtf8(e.what())));
    }
    return out;
}

void Server::Impl::touch(const QString& account) {
    const qint64 now = nowMs();
    {
        std::lock_guard lock(windowsMutex);
        auto it = touched.find(account);
        if (it != touched.end() && now - *it < 5 * 60000) return;
        if (touched.size() > 10000) touched.clear();
        touched.insert(account, now);
    }
    db().touch(account, now);
}

void Server::Impl::handle(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    QElapsedTimer timer;
    timer.start();
    Call call;
    switch (request.method()) {
    case QHttpServerRequest::Method::Get: call.method = "GET"; break;
    case QHttpServerRequest::Method::Post: call.method = "POST"; break;
    case QHttpServerRequest::Method::Put: call.method = "PUT"; break;
    case QHttpServerRequest::Method::Delete: call.method = "DELETE"; break;
    default: call.method = "OTHER"; break;
    }
    call.path = request.url().path(QUrl::FullyDecoded);
    for (const Route& route : routes) {
        QString param;
        if (!fits(route.pattern, call.path, &param)) continue;
        if (call.route.isEmpty()) {
            call.route = route.pattern;
            call.param = param;
            call.handler = &noSuchMethod[size_t(route.access)];
        }
        if (route.method != call.method) continue;
        call.route = route.pattern;
        call.param = param;
        call.handler = &route.handler;
        call.health = route.health;
        break;
    }
    call.query = request.query();
    call.body = request.body();
    call.authorization = request.value("Authorization");
    bool viaProxy = false;
    call.remote = client(request, &viaProxy);
    const QByteArray forwardedId = request.value("X-Request-Id");
    // Only a name for the log, no secret: from the process's own generator (the system's costs a
    // call into the kernel each time).
    call.requestId = viaProxy && saneRequestId(forwardedId)
                         ? QString::fromLatin1(forwardedId)
                         : QStringLiteral("%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));

    call.nowMs = nowMs();
    if (tcp) tcp->setAnswering(responder.socket(), true);

    // What needs no database is answered here, on the event loop.
    if (call.body.size() > options.maxBodyBytes)
        return respond(responder, call, fail(413, "PAYLOAD_TOO_LARGE", QStringLiteral("请求内容过大")), timer);
    // An unknown path is unknown to everyone, signed in or not.
    if (call.route.isEmpty()) return respond(responder, call, fail(404, "NOT_FOUND", QStringLiteral("未知接口")), timer);
    if (call.health && healthChecking) {
        // The check before is still waiting for the database: it is not answering.
        databaseErrors++;
        return respond(responder, call, {503, Json{{"status", "unavailable"}, {"database", "unreachable"}}}, timer);
    }
    dispatch(std::move(call), std::move(responder), timer);
}

void Server::Impl::respond(QHttpServerResponder& responder, const Call& call, const Answer& answer,
                           const QElapsedTimer& timer) {
    QTcpSocket* socket = responder.socket();
    reply(responder, answer, call.requestId);
    if (tcp) tcp->setAnswering(socket, false);
    finish(call, answer.status, timer.elapsed());
}

void Server::Impl::dispatch(Call call, QHttpServerResponder&& responder, QElapsedTimer timer) {
    const bool health = call.health;
    const quint64 id = ++nextPending;
    auto entry = std::make_unique<Pending>(std::move(responder));
    entry->socket = entry->responder.socket();
    entry->call = call;
    entry->timer = timer;
    entry->health = health;
    entry->deadline = deadlines.end();
    const std::shared_ptr<std::atomic<int>> state = entry->state;
    pending.emplace(id, std::move(entry));
    if (health) healthChecking = true;

    const std::shared_ptr<Mailbox> box = mailbox;
    auto job = [this, id, call, state, box, health](Store& store) mutable {
        // A request whose time ran out while it waited is not started: it was answered already.
        int waiting = 0;
        const bool start = state->compare_exchange_strong(waiting, 1);
        Answer answer;
        if (start || health) {
            tStore = &store;
            tNowMs = call.nowMs;
            answer = run(call);
            tStore = nullptr;
            tNowMs = -1;
            // Written out here too, so the event loop only sends the bytes.
            if (!answer.onLoop && answer.contentType.isEmpty()) {
                answer.raw = QByteArray::fromStdString(answer.body.dump());
                answer.contentType = QByteArrayLiteral("application/json; charset=utf-8");
                answer.body = Json();
            }
        }
        if (!start && !health) return;
        send([this, id, answer = std::move(answer), call = std::move(call)] { complete(id, answer, call); });
    };
    // /health says within a second whether the database answers; a request waits its time-out.
    const int waitMs = health ? std::min(options.databaseTimeoutMs, 800) : options.databaseTimeoutMs;
    if (!(health ? healthPool : pool).post(std::move(job), size_t(options.maxQueuedRequests))) {
        if (health) healthChecking = false;
        expire(id);
        return;
    }
    pending.at(id)->deadline = deadlines.emplace(clock.elapsed() + waitMs, id);
    armExpiry();
}

void Server::Impl::armExpiry() {
    if (!expiry) return;
    if (deadlines.empty()) {
        expiry->stop();
        expiryAt = -1;
        return;
    }
    const qint64 first = deadlines.begin()->first;
    // Later deadlines than the one armed for need no new start: the timer re-arms when it fires.
    if (expiry->isActive() && expiryAt <= first) return;
    expiryAt = first;
    expiry->start(int(std::max<qint64>(0, first - clock.elapsed())));
}

void Server::Impl::expireDue() {
    expiryAt = -1;
    const qint64 now = clock.elapsed();
    while (!deadlines.empty() && deadlines.begin()->first <= now) {
        const quint64 id = deadlines.begin()->second;
        if (!pending.count(id)) deadlines.erase(deadlines.begin());
        expire(id);
    }
    armExpiry();
}

void Server::Impl::complete(quint64 id, const Answer& answer, const Call& call) {
    const auto it = pending.find(id);
    if (it != pending.end() && it->second->health) healthChecking = false;
    if (it == pending.end()) {
        // Answered 503 when its time ran out; a health check that ends late is ready for the next.
        if (call.path == QLatin1String("/health")) healthChecking = false;
        return;
    }
    std::unique_ptr<Pending> entry = std::move(it->second);
    pending.erase(it);
    if (entry->deadline != deadlines.end()) deadlines.erase(entry->deadline);
    if (answer.status == 503 && entry->health) databaseErrors++;
    if (!entry->socket) {
        finish(call, 499, entry->timer.elapsed());
        return;
    }
    if (answer.onLoop) return answer.onLoop(std::move(entry->responder), entry->timer);
    respond(entry->responder, call, answer, entry->timer);
}

void Server::Impl::expire(quint64 id) {
    const auto it = pending.find(id);
    if (it == pending.end()) return;
    std::unique_ptr<Pending> entry = std::move(it->second);
    pending.erase(it);
    if (entry->deadline != deadlines.end()) deadlines.erase(entry->deadline);
    entry->state->store(2);
    databaseErrors++;
    Answer answer = entry->health
                        ? Answer{503, Json{{"status", "unavailable"}, {"database", "unreachable"}}}
                        : fail(503, "DATABASE_UNAVAILABLE", QStringLiteral("服务器暂时无法访问数据库，请稍后再试"));
    log(QStringLiteral("%1 %2 %3: the database did not answer within %4 ms")
            .arg(entry->call.requestId, QString::fromLatin1(entry->call.method), entry->call.path)
            .arg(entry->timer.elapsed()));
    if (!entry->socket) {
        finish(entry->call, 499, entry->timer.elapsed());
        return;
    }
    respond(entry->responder, entry->call, answer, entry->timer);
}

void Server::Impl::log(const QString& line) const {
    // From a database thread, the line goes through the event loop (the log function is not
    // asked to be thread-safe).
    if (loopThread && QThread::currentThread() != loopThread) {
        if (send([this, line] { log(line); })) return;
    }
    if (options.log) {
        options.log(line);
    } else {
        const QByteArray text = (QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + u' ' + line + u'\n').toUtf8();
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    }
}

Answer Server::Impl::run(Call& call) {
    try {
        return (*call.handler)(call);
    } catch (const std::exception& e) {
        if (dynamic_cast<const DatabaseError*>(&e)) databaseErrors++;
        log(QStringLiteral("%1 error in %2 %3: %4")
                .arg(call.requestId, QString::fromLatin1(call.method), call.path, QString::fromUtf8(e.what())));
        return fail(500, "INTERNAL", QStringLiteral("服务器内部错误"));
    }
}

// ------------------------------------------------------------------------------------------------
// Routes

void Server::Impl::buildRoutes() {
    using A = Access;
    const auto on = [this](Answer (Impl::*handler)(const Call&)) -> Handler {
        return [this, handler](Call& call) { return (this->*handler)(call); };
    };
    routes = {
        {"GET", QStringLiteral("/health"), A::open, on(&Impl::health), true},
        {"GET", QStringLiteral("/metrics"), A::open, on(&Impl::metricsPage)},
        {"POST", QStringLiteral("/auth/device"), A::perAddress, on(&Impl::signIn)},
        {"POST", QStringLiteral("/auth/refresh"), A::perAddress, on(&Impl::refresh)},
        {"GET", QStringLiteral("/api/profile"), A::signedIn, on(&Impl::profile)},
        {"PUT", QStringLiteral("/api/profile"), A::signedIn, on(&Impl::putProfile)},
        {"POST", QStringLiteral("/api/drink-logs"), A::signedIn, on(&Impl::addDrink)},
        {"GET", QStringLiteral("/api/drink-logs"), A::signedIn, on(&Impl::drinkPage)},
        {"POST", QStringLiteral("/api/drink-logs/bulk-sync"), A::signedIn, on(&Impl::bulkSync)},
        {"GET", QStringLiteral("/api/care/friend-code"), A::signedIn, on(&Impl::friendCode)},
        {"POST", QStringLiteral("/api/care/friend-code/rotate"), A::signedIn, on(&Impl::rotateFriendCode)},
        {"GET", QStringLiteral("/api/care/contacts"), A::signedIn, on(&Impl::contacts)},
        {"POST", QStringLiteral("/api/care/contacts"), A::signedIn, on(&Impl::addContact)},
        {"DELETE", QStringLiteral("/api/care/contacts/{id}"), A::signedIn, on(&Impl::removeContact)},
        {"GET", QStringLiteral("/api/care/friend-lookup"), A::signedIn, on(&Impl::friendLookup)},
        {"POST", QStringLiteral("/api/care/nudges"), A::signedIn, on(&Impl::nudge)},
        {"GET", QStringLiteral("/api/care/nudges"), A::signedIn, on(&Impl::nudges)},
        {"DELETE", QStringLiteral("/api/memory/{id}"), A::signedIn, on(&Impl::forgetMemory)},
        {"POST", QStringLiteral("/api/ai/chat"), A::signedIn, on(&Impl::aiChat)},
    };
    for (Route& route : routes) route.handler = guarded(route.access, std::move(route.handler));
    for (A access : {A::open, A::perAddress, A::signedIn})
        noSuchMethod[size_t(access)] =
            guarded(access, [](Call&) { return fail(404, "NOT_FOUND", QStringLiteral("未知接口")); });
}

Server::Impl::Handler Server::Impl::guarded(Access access, Handler handler) {
    switch (access) {
    case Access::open: return handler;
    case Access::perAddress: return perAddress(std::move(handler));
    case Access::signedIn: return signedIn(std::move(handler));
    }
    return handler;
}

Server::Impl::Handler Server::Impl::perAddress(Handler next) {
    return [this, next = std::move(next)](Call& call) {
        if (!allow(QStringLiteral("addr:") + call.remote))
            return fail(429, "RATE_LIMITED", QStringLiteral("请求太频繁，请稍后再试"));
        return next(call);
    };
}

// The account of a valid access token that still exists, within its rate; it was active now.
Server::Impl::Handler Server::Impl::signedIn(Handler next) {
    return [this, next = std::move(next)](Call& call) {
        if (!call.authorization.startsWith("Bearer ")) return fail(401, "UNAUTHORIZED", QStringLiteral("未登录"));
        const std::optional<QString> account = verifyAccess(call.authorization.mid(7).trimmed());
        if (!account) return fail(401, "UNAUTHORIZED", QStringLiteral("登录已过期"));
        // A token outlives nothing: an account removed by the admin command is signed out at once.
        const std::optional<Store::AccountState> state = db().account(*account);
        if (!state) return fail(401, "UNAUTHORIZED", QStringLiteral("账号不存在"));
        call.account = *account;
        call.storedZone = state->tzOffsetMin;
        if (!allow(QStringLiteral("account:") + call.account))
            return fail(429, "RATE_LIMITED", QStringLiteral("请求太频繁，请稍后再试"));
        touch(call.account);
        return next(call);
    };
}

Answer Server::Impl::health(const Call&) {
    return db().healthy() ? Answer{200, Json{{"status", "ok"}, {"database", "ok"}}}
                          : Answer{503, Json{{"status", "unavailable"}, {"database", "unreachable"}}};
}

Answer Server::Impl::metricsPage(const Call&) {
    return {200, {}, metricsText(), QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8")};
}

Answer Server::Impl::aiChat(const Call& call) {
    // Signed in here; the stream itself runs on the event loop, which owns the network.
    Answer answer;
    answer.onLoop = [this, call](QHttpServerResponder&& responder, QElapsedTimer timer) {
        proxy(call, std::move(responder), timer);
    };
    return answer;
}

Answer Server::Impl::signIn(const Call& call) {
    const std::optional<Json> body = call.body.trimmed().isEmpty() ? std::optional<Json>(Json::object())
                                                                   : parseJson(call.body);
    if (!body || !body->is_object()) return invalid(QStringLiteral("请求格式错误"));
    // A device id is a credential of its own (it signs the device in again after its tokens are
    // lost), so only its hash is stored, and the server makes every new one.
    QString deviceId = textOf(*body, "deviceId");
    std::optional<QString> account;
    if (!deviceId.isEmpty() && deviceId.size() <= 200) account = db().accountByDevice(sha256(deviceId));
    const bool isNew = !account;
    if (isNew) {
        deviceId = QStringLiteral("d_") + QString::fromLatin1(randomBytes(16).toHex());
        if (registration == Registration::closed)
            return fail(403, "REGISTRATION_CLOSED", QStringLiteral("此服务器不接受新用户注册"));
        if (registration == Registration::invite) {
            const QString code = textOf(*body, "inviteCode");
            if (normalizeInviteCode(code).isEmpty())
                return fail(403, "INVITE_REQUIRED", QStringLiteral("此服务器需要邀请码才能注册"));
            account = code.size() <= 64 ? db().createAccountWithInvite(sha256(deviceId), inviteHash(code), nowMs())
                                        : std::nullopt;
            if (!account) return fail(403, "INVITE_INVALID", QStringLiteral("邀请码无效、已用过或已过期"));
            log(QStringLiteral("account %1 made with an invitation").arg(shortId(*account)));
        } else {
            account = db().createAccount(sha256(deviceId), nowMs());
        }
    } else {
        touch(*account);
    }
    if (const auto zone = zoneOf(*body)) db().setZone(*account, *zone);
    const auto [access, refresh] = issueTokens(*account);
    return {200, Json{{"accessToken", s(access)},
                      {"refreshToken", s(refresh)},
                      {"deviceId", s(deviceId)},
                      {"userId", s(*account)},
                      {"isNewUser", isNew}}};
}

Answer Server::Impl::refresh(const Call& call) {
    const std::optional<Json> body = parseJson(call.body);
    const QString token = body && body->is_object() ? textOf(*body, "refreshToken") : QString();
    // Each refresh token works once: the answer carries its successor.
    const std::optional<QString> account =
        token.isEmpty() ? std::nullopt : db().consumeRefreshToken(sha256(token), nowMs());
    if (!account || !db().accountExists(*account)) return fail(401, "UNAUTHORIZED", QStringLiteral("刷新令牌无效"));
    touch(*account);
    const auto [access, refreshToken] = issueTokens(*account);
    return {200, Json{{"accessToken", s(access)}, {"refreshToken", s(refreshToken)}}};
}

Answer Server::Impl::profile(const Call& call) {
    const std::optional<QString> stored = db().profile(call.account);
    const std::optional<Json> json = stored ? parseJson(stored->toUtf8()) : std::nullopt;
    return {200, json ? *json : Json::object()};
}

Answer Server::Impl::putProfile(const Call& call) {
    const std::optional<Json> body = parseJson(call.body);
    if (!body || !body->is_object()) return invalid(QStringLiteral("资料格式错误"));
    UserProfile profile;
    try {
        profile = UserProfile::fromMap(*body);
    } catch (const std::exception&) {
        return invalid(QStringLiteral("资料格式错误"));
    }
    db().setProfile(call.account, QString::fromStdString(body->dump()), profile.nickname.trimmed().left(40),
                    profile.dailyGoalMl);
    return {200, *body};
}

Answer Server::Impl::addDrink(const Call& call) {
    const std::optional<Json> body = parseJson(call.body);
    if (!body) return invalid(QStringLiteral("饮水记录格式错误"));
    ParsedDrink parsed = drinkFrom(*body);
    if (!parsed.drink) return invalid(parsed.error);
    if (const auto zone = zoneOf(*body)) keepZone(call, *zone);
    if (parsed.drink->localId.isEmpty()) {
        parsed.drink->id = db().addDrink(call.account, *parsed.drink, nowMs());
        return {201, drinkJson(*parsed.drink)};
    }
    // A drink with its identity is stored once: a repeat (the first answer was lost) gets the
    // stored row back.
    const Store::StoredDrink stored = db().addDrinksOnce(call.account, {*parsed.drink}, nowMs()).front();
    return {stored.created ? 201 : 200, drinkJson(stored.drink)};
}

Answer Server::Impl::drinkPage(const Call& call) {
    const QDate start = QDate::fromString(call.query.queryItemValue(QStringLiteral("startDate")), Qt::ISODate);
    const QDate end = QDate::fromString(call.query.queryItemValue(QStringLiteral("endDate")), Qt::ISODate);
    bool offsetOk = false;
    const int offset = call.query.queryItemValue(QStringLiteral("tzOffset")).toInt(&offsetOk);
    int limit = 100;
    if (call.query.hasQueryItem(QStringLiteral("limit"))) {
        bool limitOk = false;
        limit = call.query.queryItemValue(QStringLiteral("limit")).toInt(&limitOk);
        if (!limitOk) return invalid(QStringLiteral("limit 参数错误"));
    }
    if (!start.isValid() || !end.isValid() || end < start || start.daysTo(end) > 366 || !offsetOk ||
        offset < -14 * 60 || offset > 14 * 60)
        return invalid(QStringLiteral("日期参数错误"));
    limit = std::clamp(limit, 1, 1000);
    // The zone of the last pull says where this person's "today" is, for their contacts.
    keepZone(call, offset);
    const Store::DrinkPage page =
        db().drinks(call.account, dayStart(start, offset), dayStart(end.addDays(1), offset), limit);
    Json logs = Json::array();
    for (const Store::Drink& drink : page.drinks) logs.push_back(drinkJson(drink));
    // Moved in, not copied (a list in braces is copied element by element otherwise).
    return {200, Json{{"logs", std::move(logs)}, {"totalMl", page.totalMl}}};
}

Answer Server::Impl::bulkSync(const Call& call) {
    const std::optional<Json> body = parseJson(call.body);
    if (!body || !body->is_object() || !body->contains("logs") || !(*body)["logs"].is_array())
        return invalid(QStringLiteral("同步格式错误"));
    // Entries past the limit are left out of the answer: the app keeps them queued and sends them
    // with its next sync. An entry that can never be stored is named in "rejected" with the
    // reason, and fails alone: the others are stored all the same.
    std::vector<Store::Drink> accepted;
    Json rejected = Json::array();
    int taken = 0;
    for (const Json& entry : (*body)["logs"]) {
        if (taken >= options.maxDrinksPerBulk) break;
        ++taken;
        ParsedDrink parsed = drinkFrom(entry);
        if (parsed.drink && parsed.drink->localId.isEmpty()) parsed = {std::nullopt, QStringLiteral("缺少 localId")};
        if (parsed.drink) {
            accepted.push_back(std::move(*parsed.drink));
            continue;
        }
        const QString localId = entry.is_object() ? textOf(entry, "localId") : QString();
        rejected.push_back(Json{{"localId", localId.isEmpty() ? Json() : Json(s(localId))},
                                {"error", Json{{"code", "VALIDATION_ERROR"}, {"message", s(parsed.error)}}}});
    }
    if (const auto zone = zoneOf(*body)) keepZone(call, *zone);
    const std::vector<Store::StoredDrink> stored = db().addDrinksOnce(call.account, accepted, nowMs());
    Json idMap = Json::array();
    for (const Store::StoredDrink& drink : stored)
        idMap.push_back(Json{{"localId", s(drink.drink.localId)}, {"id", s(drink.drink.id)}});
    return {200, Json{{"synced", stored.size()}, {"idMap", std::move(idMap)}, {"rejected", std::move(rejected)}}};
}

Answer Server::Impl::friendCode(const Call& call) {
    return {200, Json{{"friendCode", s(db().friendCode(call.account))}}};
}

Answer Server::Impl::rotateFriendCode(const Call& call) {
    return {200, Json{{"friendCode", s(db().rotateFriendCode(call.account))}}};
}

Answer Server::Impl::removeContact(const Call& call) {
    const QString& id = call.param;
    if (id.size() > 200 || !db().removeContact(call.account, id))
        return fail(404, "NOT_FOUND", QStringLiteral("联系人不存在"));
    return {200, Json{{"removed", s(id)}}};
}

Answer Server::Impl::friendLookup(const Call& call) {
    const QString code = call.query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded).trimmed().toUpper();
    if (code.isEmpty()) return invalid(QStringLiteral("请输入好友短码"));
    const std::optional<Store::Person> person = code.size() <= 12 ? db().personByCode(code) : std::nullopt;
    if (!person) return fail(404, "NOT_FOUND", QStringLiteral("好友短码不存在"));
    if (person->id == call.account) return invalid(QStringLiteral("不能添加自己"));
    db().rememberIntroduction(call.account, person->id, nowMs());
    return {200, Json{{"userId", s(person->id)},
                      {"nickname", person->nickname.isEmpty() ? Json() : Json(s(person->nickname))}}};
}

Answer Server::Impl::forgetMemory(const Call&) {
    // Memory facts live on the devices; this server never receives any, so there is none to
    // delete (the app then drops its own copy).
    return fail(404, "NOT_FOUND", QStringLiteral("记忆不存在"));
}

Answer Server::Impl::contacts(const Call& call) {
    const QString& account = call.account;
    const qint64 now = nowMs();
    const int serverOffset = QDateTime::fromMSecsSinceEpoch(now).offsetFromUtc() / 60;
    Json list = Json::array();
    // Their today, in their own zone (as their last pull told it).
    for (const Store::Contact& c : db().contacts(account, now, serverOffset)) {
        const qint64 todayMl = c.todayMl;
        const int goal = c.dailyGoalMl > 0 ? c.dailyGoalMl : 2000;
        const auto timeOrNull = [](qint64 ms) { return ms > 0 ? Json(s(utcText(ms))) : Json(); };
        list.push_back(Json{{"id", s(c.id)},
                            {"contactId", s(c.contactId)},
                            {"nickname", s(c.nickname)},
                            {"todayMl", todayMl},
                            {"dailyGoalMl", goal},
                            {"lastNudgeAt", timeOrNull(c.lastNudgeAtMs)},
                            {"lastNudgeDeliveredAt", timeOrNull(c.lastNudgeDeliveredAtMs)},
                            {"contact", Json{{"id", s(c.contactId)},
                                             {"nickname", c.theirNickname.isEmpty() ? Json() : Json(s(c.theirNickname))},
                                             {"todayMl", todayMl},
                                             {"dailyGoalMl", goal}}}});
    }
    return {200, std::move(list)};
}

Answer Server::Impl::addContact(const Call& call) {
    const std::optional<Json> body = parseJson(call.body);
    if (!body || !body->is_object()) return invalid(QStringLiteral("缺少联系人"));
    const QString contactId = textOf(*body, "contactId");
    if (contactId.isEmpty()) return invalid(QStringLiteral("缺少联系人"));
    if (contactId == call.account) return invalid(QStringLiteral("不能添加自己"));
    // Only someone this account found by their friend code can be added: an id alone (seen in a
    // log, guessed) gives no view of anybody's drinks.
    if (!db().wasIntroduced(call.account, contactId) || !db().accountExists(contactId))
        return fail(404, "NOT_FOUND", QStringLiteral("用户不存在"));
    QString nickname = textOf(*body, "nickname").trimmed().left(40);
    if (nickname.isEmpty()) nickname = QStringLiteral("水友");
    const QString id = db().putContact(call.account, contactId, nickname, nowMs());
    return {201, Json{{"id", s(id)}, {"contactId", s(contactId)}, {"nickname", s(nickname)}}};
}

Answer Server::Impl::nudge(const Call& call) {
    const std::optional<Json> body = parseJson(call.body);
    if (!body || !body->is_object()) return invalid(QStringLiteral("请求格式错误"));
    const QString contactId = textOf(*body, "contactId");
    const QString message = textOf(*body, "message").trimmed();
    if (message.isEmpty() || message.size() > 200) return invalid(QStringLiteral("提醒内容需要 1 到 200 个字"));
    // Only someone on the sender's own list: that person once shared their code with them.
    if (contactId.isEmpty() || !db().isContact(call.account, contactId))
        return fail(404, "NOT_FOUND", QStringLiteral("联系人不存在"));
    const qint64 now = nowMs();
    if (db().nudgesSentSince(call.account, now - kDayMs) >= options.nudgesPerDay)
        return fail(429, "NUDGE_LIMIT", QStringLiteral("今天提醒得够多了，明天再来吧"));
    const QString id = db().addNudge(call.account, contactId, message, now);
    return {201, Json{{"id", s(id)}, {"sentAt", s(utcText(now))}}};
}

Answer Server::Impl::nudges(const Call& call) {
    Json list = Json::array();
    for (const Store::Nudge& n : db().takeNudges(call.account, nowMs()))
        list.push_back(Json{{"id", s(n.id)},
                            {"fromId", s(n.senderId)},
                            {"fromName", n.senderName.isEmpty() ? Json() : Json(s(n.senderName))},
                            {"message", s(n.message)},
                            {"sentAt", s(utcText(n.createdAtMs))}});
    return {200, Json{{"nudges", std::move(list)}}};
}

// ------------------------------------------------------------------------------------------------
// AI proxy

void Server::Impl::proxy(const Call& call, QHttpServerResponder&& responderIn, QElapsedTimer timer) {
    auto responder = std::make_shared<QHttpServerResponder>(std::move(responderIn));
    // Counted open until its end is logged, so a graceful stop waits for it.
    ++openStreams;
    QTcpSocket* const answering = responder->socket();
    const auto done = [this, call, timer, answering](int status) {
        --openStreams;
        if (tcp) tcp->setAnswering(answering, false);
        finish(call, status, timer.elapsed());
    };
    const QString requestId = call.requestId;
    const auto answerNow = [&](const Answer& answer) {
        reply(*responder, answer, requestId);
        done(answer.status);
    };
    if (options.aiUpstream.isEmpty())
        return answerNow(fail(503, "AI_NOT_CONFIGURED", QStringLiteral("服务器未配置 AI 服务")));
    std::optional<Json> body = parseJson(call.body);
    if (!body || !body->is_object()) return answerNow(invalid(QStringLiteral("请求格式错误")));
    if (!body->contains("model")) (*body)["model"] = s(options.aiModel);

    QString base = options.aiUpstream.toString();
    while (base.endsWith(u'/')) base.chop(1);
    QNetworkRequest request{QUrl(base + QStringLiteral("/chat/completions"))};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "text/event-stream");
    if (!aiKey.isEmpty()) request.setRawHeader("Authorization", "Bearer " + aiKey.toUtf8());
    request.setTransferTimeout(120000);
    QNetworkReply* upstream = network->post(request, QByteArray::fromStdString(body->dump()));

    struct Stream {
        bool started = false;
        bool ended = false;  // the upstream finished (what it sent may still be waiting here)
        bool closed = false;
        QByteArray errorBody;
    };
    auto stream = std::make_shared<Stream>();
    QPointer<QAbstractSocket> socket = responder->socket();
    // The app hung up: the upstream request is dropped too (later: the socket may be on its way
    // out, and the reply's end looks at it).
    QObject::connect(socket, &QAbstractSocket::disconnected, upstream, &QNetworkReply::abort, Qt::QueuedConnection);
    const qint64 maxError = options.maxBodyBytes;
    // What waits for a client that reads slower than the upstream sends (in the reply and in
    // the client's connection) is capped: past it the stream is cut. (Qt's reply read limit
    // stops the upstream but, in this Qt, its HTTP thread does not always read on once the
    // client caught up, which would stall a slow client's stream for good.)
    const qint64 cap = std::max<qint64>(4096, options.proxyBufferBytes);
    const auto writeHead = [=](const QByteArray& type) {
        stream->started = true;
        responder->writeStatusLine(Status::Ok);
        responder->writeHeader("Content-Type", type.isEmpty() ? QByteArrayLiteral("text/event-stream") : type);
        responder->writeHeader("Cache-Control", "no-cache");
        // The body ends when the connection closes: each piece goes out as it arrives.
        responder->writeHeader("Connection", "close");
    };
    // Moves what the upstream sent on, as far as the app's connection has room.
    const auto pump = [=, this] {
        if (!socket || stream->closed || !stream->started) return;
        while (upstream->bytesAvailable() > 0 && socket->bytesToWrite() < cap) {
            const QByteArray piece = upstream->read(cap - socket->bytesToWrite());
            if (piece.isEmpty()) break;
            responder->writeBody(piece);
        }
        if (upstream->bytesAvailable() + socket->bytesToWrite() > cap) {
            log(QStringLiteral("%1 AI stream cut: the client fell more than %2 bytes behind").arg(requestId).arg(cap));
            stream->closed = true;
            upstream->abort();
            upstream->deleteLater();
            socket->abort();
            done(499);
            return;
        }
        socket->flush();
        if (stream->ended && upstream->bytesAvailable() == 0) {
            stream->closed = true;
            socket->disconnectFromHost();
            done(upstream->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
            upstream->deleteLater();
        }
    };
    QObject::connect(socket, &QAbstractSocket::bytesWritten, upstream, [=](qint64) { pump(); });

    QObject::connect(upstream, &QNetworkReply::readyRead, upstream, [=] {
        const int status = upstream->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!socket) {
            upstream->abort();
            return;
        }
        if (status < 200 || status > 299) {
            stream->errorBody += upstream->read(std::max<qint64>(0, maxError - stream->errorBody.size()));
            upstream->readAll();
            return;
        }
        if (!stream->started) writeHead(upstream->header(QNetworkRequest::ContentTypeHeader).toByteArray());
        pump();
    });
    QObject::connect(upstream, &QNetworkReply::finished, upstream, [=, this] {
        const int status = upstream->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        stream->ended = true;
        if (!socket) {
            upstream->deleteLater();
            if (!stream->closed) {
                stream->closed = true;
                done(499);
            }
            return;
        }
        if (stream->started) return pump();
        if (status >= 200 && status <= 299) {
            writeHead(QByteArrayLiteral("text/event-stream"));
            return pump();
        }
        upstream->deleteLater();
        stream->closed = true;
        Answer answer;
        if (status == 0) {
            // The upstream's own error text may carry its address; the log gets it, the app not.
            log(QStringLiteral("AI upstream unreachable: %1").arg(upstream->errorString()));
            answer = fail(502, "AI_UPSTREAM_UNAVAILABLE", QStringLiteral("AI 服务暂时无法连接"));
        } else if (status == 401 || status == 403) {
            // The server's key was refused: passing 401 on would make the app renew its own sign-in.
            log(QStringLiteral("AI upstream refused the server's key (%1)").arg(status));
            answer = fail(502, "AI_UPSTREAM_REJECTED", QStringLiteral("AI 服务拒绝了服务器的密钥"));
        } else {
            const std::optional<Json> upstreamBody = parseJson(stream->errorBody);
            if (upstreamBody && upstreamBody->is_object() && upstreamBody->contains("error"))
                answer = {status, *upstreamBody};
            else
                answer = fail(status, "AI_UPSTREAM_ERROR", QStringLiteral("AI 服务出错"));
        }
        reply(*responder, answer, requestId);
        done(answer.status);
    });
}

}  // namespace tidelo::server
