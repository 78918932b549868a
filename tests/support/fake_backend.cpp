/*
 * Plays the app's HTTP backend in memory, so a test can script failures and inspect what was sent.
 * A request is first recorded, then matched against scripted faults, then against extra routes,
 * and only then answered by the built-in endpoints. Those sign a device in, hand out tokens and,
 * for a valid access token, work on that user's profile, drinks, contacts and memory facts.
 * Scripted and built-in answers leave through one function, which logs them and applies the delay.
 */
#include "support/fake_backend.h"

#include <QDate>
#include <QDateTime>
#include <QRandomGenerator>
#include <QTimeZone>
#include <QTimer>
#include <QUrl>

namespace tidelo::test {

using Json = FakeBackend::Json;

namespace {

std::string s(const QString& text) {
    return text.toStdString();
}
// Anything but a JSON string, null included, becomes an empty text, so callers treat a missing
// field and one of the wrong type alike.
QString q(const Json& j) {
    return j.is_string() ? QString::fromStdString(j.get<std::string>()) : QString();
}

// Keeps whole tokens out of the log: up to 8 characters nothing is shown, beyond that the first
// four, so access-7-0000beef becomes acce...
QString masked(const QString& token) {
    return token.size() <= 8 ? QStringLiteral("***") : token.left(4) + "...";
}

}  // namespace

Json backendError(const QString& code, const QString& message) {
    return Json{{"error", Json{{"code", s(code)}, {"message", s(message)}}}};
}

// Does not throw on bad input: an empty body gives null and malformed JSON a discarded value. Both
// fail is_object(), which the endpoints check before reading fields.
Json FakeBackend::Recorded::json() const {
    if (body.isEmpty()) return nullptr;
    return Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
}

FakeBackend::FakeBackend(quint16 port)
    : server_([this](const RawHttpServer::Request& r, auto ex) { handle(r, std::move(ex)); }, port) {}

QString FakeBackend::baseUrl() const {
    return QString::fromLatin1(server_.baseUrl());
}

// Faults are tried in the order they were added, so of two for the same method and path the
// earlier one is used up first.
void FakeBackend::fail(QByteArray method, QString path, Fault fault) {
    faults_.append({std::move(method), std::move(path), std::move(fault)});
}

// The first registered prefix that matches wins, so a longer prefix has to be added before a
// shorter one that covers it. Routes also take precedence over the built-in endpoints and their
// token check.
void FakeBackend::route(QByteArray method, QString pathPrefix, Route handler) {
    routes_.append({std::move(method), std::move(pathPrefix), std::move(handler)});
}

FakeBackend::User& FakeBackend::addUser(const QString& nickname) {
    User user;
    user.userId = nextId("user");
    user.nickname = nickname;
    user.friendCode = newFriendCode();
    users_.push_back(user);
    return users_.back();
}

FakeBackend::User* FakeBackend::userByDevice(const QString& deviceId) {
    for (User& u : users_)
        if (!u.deviceId.isEmpty() && u.deviceId == deviceId) return &u;
    return nullptr;
}

// Null means either that no user has a device or that more than one does; the scan stops at the
// second.
FakeBackend::User* FakeBackend::soleDeviceUser() {
    User* found = nullptr;
    for (User& u : users_) {
        if (u.deviceId.isEmpty()) continue;
        if (found) return nullptr;
        found = &u;
    }
    return found;
}

QList<FakeBackend::Recorded> FakeBackend::requestsTo(const QByteArray& method, const QString& path) const {
    QList<Recorded> out;
    for (const Recorded& r : requests_)
        if (r.method == method && r.path == path) out.append(r);
    return out;
}

// One counter serves all prefixes and the tokens too, so numbers are not consecutive within a
// kind: after user_4 the next contact may be contact_7.
QString FakeBackend::nextId(const char* prefix) {
    return QStringLiteral("%1_%2").arg(QLatin1String(prefix)).arg(++counter_);
}

QString FakeBackend::newFriendCode() {
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    while (true) {
        QString code;
        for (int i = 0; i < 6; ++i) code += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(32)]);
        bool taken = false;
        for (const User& u : users_) taken = taken || u.friendCode == code;
        if (!taken) return code;
    }
}

void FakeBackend::handle(const RawHttpServer::Request& raw,
                         std::shared_ptr<RawHttpServer::Exchange> exchange) {
    Recorded request;
    request.method = raw.method;
    // The raw target has only path and query; a dummy scheme and host let QUrl split it.
    // "/a%20b?x=1" gives the path "/a b" and the query x=1.
    const QUrl url(QStringLiteral("http://x") + QString::fromLatin1(raw.target));
    request.path = url.path(QUrl::FullyDecoded);
    request.query = QUrlQuery(url);
    request.headers = raw.headers;
    request.body = raw.body;
    if (clock) request.receivedAt = clock();
    // Recorded before any fault is looked at, so requests that are hung or dropped still show up
    // in requestsTo.
    requests_.append(request);

    for (qsizetype i = 0; i < faults_.size(); ++i) {
        ScriptedFault& f = faults_[i];
        if ((f.method != "*" && f.method != request.method) || f.path != request.path) continue;
        // Copied first, because the next line may remove the list entry that f refers to.
        const Fault fault = f.fault;
        // With times at 2, the first match leaves 1 and the second removes the fault. A count of
        // zero or less is never decremented, so that fault stays for good.
        if (f.fault.times > 0 && --f.fault.times == 0) faults_.removeAt(i);
        // No answer is sent and nothing is logged; the client is left to its own timeout.
        if (fault.hang) return;
        if (fault.drop) {
            exchange->close();
            return;
        }
        // The fault's delay comes on top of the general latency: 50 ms and 200 ms make 250 ms.
        answer(exchange, latency_ + fault.delay, fault.status, fault.body, request,
               fault.retryAfter.isEmpty() ? QByteArray() : "Retry-After: " + fault.retryAfter + "\r\n");
        return;
    }
    for (const ExtraRoute& r : routes_) {
        if ((r.method == "*" || r.method == request.method) && request.path.startsWith(r.prefix)) {
            // The handler has to answer through the exchange itself; neither latency_ nor the log
            // line of answer applies to it.
            r.handler(request, exchange);
            return;
        }
    }
    auto [status, body] = dispatch(request);
    // A discarded value cannot be sent as JSON, so it stands for an empty body.
    answer(exchange, latency_, status,
           body.is_discarded() ? QByteArray() : QByteArray::fromStdString(body.dump()), request);
}

void FakeBackend::answer(std::shared_ptr<RawHttpServer::Exchange> exchange, std::chrono::milliseconds delay,
                         int status, QByteArray body, const Recorded& request, QByteArray extraHead) {
    // Logged when the answer is decided, not when it goes out, so with a delay the log runs ahead
    // of the client.
    if (onLog)
        onLog(
            QStringLiteral("%1 %2 -> %3").arg(QString::fromLatin1(request.method), request.path).arg(status));
    if (delay.count() <= 0) {
        exchange->respond(status, body, "application/json", extraHead);
        return;
    }
    // The captured shared_ptr keeps the exchange alive until the timer fires. With this as
    // context, the timer is dropped if the fake is destroyed first.
    QTimer::singleShot(delay, this, [exchange, status, body, extraHead] {
        exchange->respond(status, body, "application/json", extraHead);
    });
}

// The two auth endpoints come before the token check because their callers may have no valid
// access token. Without a token, an unknown path outside /api/ gives 404 and one inside it gives
// 401.
std::pair<int, Json> FakeBackend::dispatch(const Recorded& request) {
    if (request.method == "POST" && request.path == QLatin1String("/auth/device")) return signIn(request);
    if (request.method == "POST" && request.path == QLatin1String("/auth/refresh")) return refresh(request);
    if (!request.path.startsWith(QLatin1String("/api/")))
        return {404, backendError(QStringLiteral("NOT_FOUND"), QStringLiteral("未知接口"))};
    User* user = authorised(request);
    if (!user) return {401, backendError(QStringLiteral("UNAUTHORIZED"), QStringLiteral("登录已过期"))};
    return api(request, *user);
}

FakeBackend::User* FakeBackend::authorised(const Recorded& request) {
    const QByteArray header = request.header("Authorization");
    if (!header.startsWith("Bearer ")) return nullptr;
    // 7 is the length of "Bearer " with its space. An unknown token yields an empty user id, which
    // matches no user made by addUser, so the caller answers 401.
    const QString userId = validAccess_.value(QString::fromLatin1(header.mid(7)));
    for (User& u : users_)
        if (u.userId == userId) return &u;
    return nullptr;
}

std::pair<int, Json> FakeBackend::signIn(const Recorded& request) {
    const Json body = request.json();
    if (!body.is_object())
        return {400, backendError(QStringLiteral("VALIDATION_ERROR"), QStringLiteral("请求格式错误"))};
    // A missing, empty or non-string deviceId ends up empty, and the device is then given a
    // generated id below.
    const QString deviceId = body.contains("deviceId") ? q(body["deviceId"]) : QString();
    if (!deviceId.isEmpty()) {
        if (User* known = userByDevice(deviceId)) return issueTokens(*known, false);
        // A device the backend forgot (e.g. a fresh fake): it keeps the identity it asks for.
        User& user = addUser(QStringLiteral("水友"));
        user.deviceId = deviceId;
        return issueTokens(user, true);
    }
    User& user = addUser(QStringLiteral("水友"));
    user.deviceId = nextId("device");
    return issueTokens(user, true);
}

// Adds a token pair without removing earlier ones, so signing in again does not log out an older
// session. The counter keeps tokens distinct even if the random part, 8 zero-padded hex digits,
// repeats.
std::pair<int, Json> FakeBackend::issueTokens(User& user, bool isNewUser) {
    lastAccess_ = QStringLiteral("access-%1-%2")
                      .arg(++counter_)
                      .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    lastRefresh_ = QStringLiteral("refresh-%1-%2")
                       .arg(++counter_)
                       .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    validAccess_.insert(lastAccess_, user.userId);
    validRefresh_.insert(lastRefresh_, user.userId);
    if (onLog)
        onLog(QStringLiteral("  issued tokens to %1 (access %2)").arg(user.deviceId, masked(lastAccess_)));
    return {200, Json{{"accessToken", s(lastAccess_)},
                      {"refreshToken", s(lastRefresh_)},
                      {"deviceId", s(user.deviceId)},
                      {"userId", s(user.userId)},
                      {"isNewUser", isNewUser}}};
}

// Issues a new access token only: the refresh token is neither replaced nor used up, and the reply
// does not carry one. A malformed body gives an empty token and ends in the same 401 as an unknown
// one.
std::pair<int, Json> FakeBackend::refresh(const Recorded& request) {
    const Json body = request.json();
    const QString token =
        body.is_object() && body.contains("refreshToken") ? q(body["refreshToken"]) : QString();
    const QString userId = validRefresh_.value(token);
    if (userId.isEmpty())
        return {401, backendError(QStringLiteral("UNAUTHORIZED"), QStringLiteral("刷新令牌无效"))};
    lastAccess_ = QStringLiteral("access-%1-%2")
                      .arg(++counter_)
                      .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    validAccess_.insert(lastAccess_, userId);
    return {200, Json{{"accessToken", s(lastAccess_)}}};
}

namespace {

Json logToJson(const FakeBackend::DrinkLog& log) {
    return Json{{"id", s(log.id)},
                {"ml", log.ml},
                {"icon", s(log.icon)},
                {"description", s(log.description)},
                {"loggedAt", s(log.loggedAt)}};
}

// The log's local date at the given offset (minutes east of UTC), or invalid.
QDate localDate(const QString& loggedAt, int offsetMinutes) {
    QDateTime t = QDateTime::fromString(loggedAt, Qt::ISODateWithMs);
    if (!t.isValid()) return {};
    // At offset 480, a log of 2026-03-05T17:30Z falls on 2026-03-06, since local time is 01:30.
    // Converting to UTC first gives the same day for a timestamp written with its own zone.
    return t.toUTC().addSecs(qint64(offsetMinutes) * 60).date();
}

// The contains checks must come first, as indexing a const object by a missing key is undefined.
// 250 passes, while 250.0 and "250" do not; the amount's range is not checked.
bool validLog(const Json& j) {
    return j.is_object() && j.contains("ml") && j["ml"].is_number_integer() && j.contains("loggedAt") &&
           j["loggedAt"].is_string() && QDateTime::fromString(q(j["loggedAt"]), Qt::ISODateWithMs).isValid();
}

}  // namespace

// Each block handles the methods it knows; any other falls through to the 404 at the end, so
// DELETE on /api/profile is answered as an unknown endpoint.
std::pair<int, Json> FakeBackend::api(const Recorded& request, User& user) {
    const QString& path = request.path;
    const QByteArray& method = request.method;
    const auto invalid = [](const QString& message) {
        return std::pair<int, Json>{400, backendError(QStringLiteral("VALIDATION_ERROR"), message)};
    };

    if (path == QLatin1String("/api/profile")) {
        if (method == "GET") return {200, user.profile.is_null() ? Json::object() : user.profile};
        if (method == "PUT") {
            const Json body = request.json();
            if (!body.is_object()) return invalid(QStringLiteral("资料格式错误"));
            // Replaces the whole profile; fields left out of the body are lost, not merged.
            user.profile = body;
            return {200, user.profile};
        }
    }
    if (path == QLatin1String("/api/drink-logs")) {
        if (method == "POST") {
            const Json body = request.json();
            if (!validLog(body)) return invalid(QStringLiteral("饮水记录格式错误"));
            const QString localId = q(body.value("localId", Json()));
            // Checked before the search for a stored row, so a refused id gets 400 even if it was
            // stored earlier.
            if (!localId.isEmpty() && refusedLocalIds_.contains(localId))
                return invalid(QStringLiteral("饮水量超出范围"));
            // A drink with its identity is stored once; a repeat gets the stored row.
            for (const DrinkLog& existing : user.drinkLogs)
                if (!localId.isEmpty() && existing.localId == localId) return {200, logToJson(existing)};
            DrinkLog log{nextId("log"),
                         localId,
                         body["ml"].get<int>(),
                         q(body.value("icon", Json())),
                         q(body.value("description", Json())),
                         q(body["loggedAt"])};
            user.drinkLogs.append(log);
            return {201, logToJson(log)};
        }
        if (method == "GET") {
            const QDate start =
                QDate::fromString(request.query.queryItemValue(QStringLiteral("startDate")), Qt::ISODate);
            const QDate end =
                QDate::fromString(request.query.queryItemValue(QStringLiteral("endDate")), Qt::ISODate);
            bool ok = false;
            const int offset = request.query.queryItemValue(QStringLiteral("tzOffset")).toInt(&ok);
            const int limit = request.query.hasQueryItem(QStringLiteral("limit"))
                                  ? request.query.queryItemValue(QStringLiteral("limit")).toInt()
                                  : 100;
            // A missing tzOffset fails the number conversion and is an error, whereas a missing
            // limit falls back to 100.
            if (!start.isValid() || !end.isValid() || !ok) return invalid(QStringLiteral("日期参数错误"));
            Json logs = Json::array();
            int total = 0;
            for (const DrinkLog& log : user.drinkLogs) {
                const QDate day = localDate(log.loggedAt, offset);
                // Both ends of the range are inclusive and compared as local days.
                if (!day.isValid() || day < start || day > end) continue;
                // Summed before the limit applies: logs of 200 and 300 ml with limit 1 return one
                // log but a totalMl of 500.
                total += log.ml;
                if (static_cast<int>(logs.size()) < limit) logs.push_back(logToJson(log));
            }
            return {200, Json{{"logs", logs}, {"totalMl", total}}};
        }
    }
    if (path == QLatin1String("/api/drink-logs/bulk-sync") && method == "POST") {
        const Json body = request.json();
        if (!body.is_object() || !body.contains("logs") || !body["logs"].is_array())
            return invalid(QStringLiteral("同步格式错误"));
        int synced = 0;
        Json idMap = Json::array();
        Json refused = Json::array();
        // An entry ends in one of three ways: listed under rejected with an error, skipped without
        // a trace in the reply, or stored and mapped to its id. One bad entry does not stop the
        // others.
        for (const Json& entry : body["logs"]) {
            const QString localId = entry.is_object() ? q(entry.value("localId", Json())) : QString();
            if (!localId.isEmpty() && refusedLocalIds_.contains(localId)) {
                refused.push_back(Json{{"localId", s(localId)},
                                       {"error", backendError(QStringLiteral("VALIDATION_ERROR"),
                                                              QStringLiteral("饮水量超出范围"))["error"]}});
                continue;
            }
            if (!validLog(entry) || localId.isEmpty() || rejectedLocalIds_.contains(localId)) continue;
            // The same local id twice (a repeated upload) is stored once.
            QString id;
            for (const DrinkLog& existing : user.drinkLogs)
                if (existing.localId == localId) id = existing.id;
            if (id.isEmpty()) {
                DrinkLog log{nextId("log"),
                             localId,
                             entry["ml"].get<int>(),
                             q(entry.value("icon", Json())),
                             q(entry.value("description", Json())),
                             q(entry["loggedAt"])};
                user.drinkLogs.append(log);
                id = log.id;
            }
            // Repeats count too: two entries with one localId give synced 2 and two idMap pairs
            // with the same id, but one stored row.
            ++synced;
            idMap.push_back(Json{{"localId", s(localId)}, {"id", s(id)}});
        }
        return {200, Json{{"synced", synced}, {"idMap", idMap}, {"rejected", refused}}};
    }
    if (path == QLatin1String("/api/care/friend-code")) {
        if (method == "GET") return {200, Json{{"friendCode", s(user.friendCode)}}};
    }
    if (path == QLatin1String("/api/care/friend-code/rotate") && method == "POST") {
        // The user's current code counts as taken, so the new one differs from it, and the old
        // code no longer finds this user.
        user.friendCode = newFriendCode();
        return {200, Json{{"friendCode", s(user.friendCode)}}};
    }
    if (path == QLatin1String("/api/care/contacts")) {
        if (method == "GET") {
            Json list = Json::array();
            for (const Contact& c : user.contacts) {
                // Two names are returned: the outer nickname is what this user calls the contact,
                // the inner one is the contact's own, looked up now so that it follows later
                // changes.
                QString theirNickname;
                for (const User& u : users_)
                    if (u.userId == c.contactId) theirNickname = u.nickname;
                list.push_back(
                    Json{{"id", s(c.id)},
                         {"contactId", s(c.contactId)},
                         {"nickname", s(c.nickname)},
                         {"contact", Json{{"id", s(c.contactId)}, {"nickname", s(theirNickname)}}}});
            }
            return {200, list};
        }
        if (method == "POST") {
            const Json body = request.json();
            if (!body.is_object() || !body.contains("contactId") || !body["contactId"].is_string())
                return invalid(QStringLiteral("缺少联系人"));
            const QString contactId = q(body["contactId"]);
            if (contactId == user.userId) return invalid(QStringLiteral("不能添加自己"));
            bool known = false;
            for (const User& u : users_) known = known || u.userId == contactId;
            if (!known) return {404, backendError(QStringLiteral("NOT_FOUND"), QStringLiteral("用户不存在"))};
            // Adding someone again renames the existing entry instead of listing them twice.
            Contact* existing = nullptr;
            for (Contact& c : user.contacts)
                if (c.contactId == contactId) existing = &c;
            if (!existing) {
                user.contacts.append(Contact{nextId("contact"), contactId, QString()});
                // Taken after the append, which may move the list's elements.
                existing = &user.contacts.last();
            }
            // Leaving out the nickname when adding someone again clears the old one. The status is
            // 201 for a rename as well.
            existing->nickname = q(body.value("nickname", Json()));
            const Contact contact = *existing;
            return {
                201,
                Json{{"id", s(contact.id)}, {"contactId", s(contactId)}, {"nickname", s(contact.nickname)}}};
        }
    }
    if (path == QLatin1String("/api/care/friend-lookup") && method == "GET") {
        const QString code = request.query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
        if (code == user.friendCode) return invalid(QStringLiteral("不能添加自己"));
        for (const User& u : users_)
            if (u.friendCode == code)
                return {200, Json{{"userId", s(u.userId)}, {"nickname", s(u.nickname)}}};
        return {404, backendError(QStringLiteral("NOT_FOUND"), QStringLiteral("好友短码不存在"))};
    }
    if (path.startsWith(QLatin1String("/api/memory/")) && method == "DELETE") {
        // sizeof counts the terminating zero, hence the minus one: 12 characters are cut, and
        // "/api/memory/m1" leaves "m1".
        const QString id = path.mid(int(sizeof("/api/memory/")) - 1);
        // Removal reports whether the fact was there, so deleting the same id twice gives 200 and
        // then 404.
        if (!user.memoryFacts.remove(id))
            return {404, backendError(QStringLiteral("NOT_FOUND"), QStringLiteral("记忆不存在"))};
        return {200, Json::object()};
    }
    return {404, backendError(QStringLiteral("NOT_FOUND"), QStringLiteral("未知接口"))};
}

}  // namespace tidelo::test
