// The backend server on 127.0.0.1, driven by the app's own backend client (two installs on one
// server), by plain HTTP where the client cannot show a fault, and as its own program by the
// `tidelo` command line.

#include <gtest/gtest.h>

#include <time.h>

#include <QEventLoop>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <QDir>

#include "features/community/community_controller.h"
#include "features/community/providers/heart_provider.h"
#include "features/community/providers/plaza_provider.h"
#include "features/community/services/friend_code_contact.h"
#include "models/drink_contract.h"
#include "models/user_profile.h"
#include "net/http_error.h"
#include "pg_cluster.h"
#include "services/backend_api_service.h"
#include "services/drink_sync_service.h"
#include "state/drink_outbox.h"
#include "storage/preference_store.h"
#include "support/coro.h"
#include "support/fake_chat_server.h"
#include "support/fake_notification_server.h"
#include "support/temp_core.h"
#include "tidelo_run.h"
#include "admin.h"
#include "server_config.h"
#include "tidelo_server.h"
#include "utils/backend_api_error_message.h"
#include "tidelo_test_paths.h"

using namespace std::chrono_literals;
using tidelo::BackendApiService;
using tidelo::DrinkSyncService;
using tidelo::SyncResult;
using tidelo::server::Server;
using tidelo::server::ServerOptions;
using tidelo::test::await;
using Json = nlohmann::ordered_json;

namespace {

// Literals in this file are UTF-8, so Chinese text and emoji have to be decoded as such before
// they can equal what the server returns.
QString s(const char* text) {
    return QString::fromUtf8(text);
}

// What came back from one request. The status is 0 when no HTTP answer arrived at all, for example
// on a refused or cut connection. json() parses with exceptions turned off: a body that is not
// JSON becomes a discarded value, for which text() below gives an empty string.
struct Answer {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    Json json() const { return Json::parse(body.constData(), body.constData() + body.size(), nullptr, false); }
};

// One plain HTTP exchange (the app's client would renew or retry; these checks need the raw answer).
Answer call(const QString& baseUrl, const QByteArray& method, const QString& path, const QByteArray& body = {},
            const QString& token = {}, const QList<std::pair<QByteArray, QByteArray>>& headers = {}) {
    // One manager serves all calls, so connections kept alive to a server can be used again by the
    // next call.
    static QNetworkAccessManager network;
    QNetworkRequest request{QUrl(baseUrl + path)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    QNetworkReply* reply = network.sendCustomRequest(request, method, body);
    // The nested loop keeps events running while the answer is awaited, those of a Server object
    // created in this same thread included. A blocking wait here would hold such a server up as
    // well.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Ends the wait after 20 seconds in any case. If no headers have come by then, the status
    // attribute is missing and the answer has status 0, so a hung server fails a check instead of
    // hanging the run.
    QTimer::singleShot(20s, &loop, &QEventLoop::quit);
    loop.exec();
    Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                  reply->header(QNetworkRequest::ContentTypeHeader).toByteArray()};
    reply->deleteLater();
    return answer;
}

// A missing key, a null, a value of another type and a JSON value that is not an object all give
// an empty string, so that a wrong answer shows up as a failed comparison rather than as an
// exception.
QString text(const Json& json, const char* key) {
    return json.is_object() && json.contains(key) && json[key].is_string()
               ? QString::fromStdString(json[key].get<std::string>())
               : QString();
}

// The message the app shows for a failed backend call ("" when it succeeded).
template <typename T>
QString failureMessage(QCoro::Task<T>&& task) {
    // The call's result is dropped; what counts is whether it throws. Any exception type is caught
    // and passed on as an exception_ptr, so a failure of an unexpected kind is also turned into a
    // message and fails the comparison in the test.
    try {
        await(std::move(task));
    } catch (...) {
        return tidelo::backendApiErrorMessage(std::current_exception());
    }
    return {};
}

// The server on a free port, on SQLite in a temporary folder, or on the test's PostgreSQL cluster
// (a fresh database per test) for the "Postgres" instances.
class ServerTest : public ::testing::TestWithParam<const char*> {
protected:
    // The parameter is the storage name from INSTANTIATE_TEST_SUITE_P below. Skipping or failing
    // here keeps the test body from running, so without PostgreSQL the Sqlite instances still run.
    // For those databaseUrl stays empty, which is also how single tests tell the two apart later.
    void SetUp() override {
        if (QLatin1String(GetParam()) == QLatin1String("Postgres")) {
            tidelo::test::PgCluster& pg = tidelo::test::PgCluster::shared();
            if (!pg.available()) GTEST_SKIP() << pg.reason().toStdString();
            databaseUrl = pg.freshDatabase();
            ASSERT_FALSE(databaseUrl.isEmpty()) << pg.reason().toStdString();
        }
    }

    // Adds a server next to the ones already running, on the same data folder and database, so a
    // test can compare servers with different options. The tweak is applied last and can therefore
    // override each value set here. The returned reference survives later calls, as the vector
    // holds pointers and not the servers themselves.
    Server& start(const std::function<void(ServerOptions&)>& tweak = {}) {
        ServerOptions options;
        options.dataDir = dataDir.path();
        options.databaseUrl = databaseUrl;
        // Port 0 has the system choose a free one; baseUrl() is where a test learns the result.
        options.port = 0;
        // The server asks this callback for the time, so assigning to `now` in a test moves the
        // clock of every server made here at once. Expiry and rate limits are tested that way
        // without waiting.
        options.now = [this] { return now; };
        options.log = [this](const QString& line) { log.append(line); };
        if (tweak) tweak(options);
        servers.push_back(std::make_unique<Server>(options));
        const QString error = servers.back()->start();
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and so
        // cannot be used in a function that returns one.
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return *servers.back();
    }
    // The address of the server started first, which is what most tests talk to. It needs a
    // start() before it: front() of an empty vector is undefined.
    QString url() { return servers.front()->baseUrl(); }

    QTemporaryDir dataDir;
    // Empty on the Sqlite instances, and a database made for this one test on the Postgres ones.
    QString databaseUrl;
    // 09:00 in Shanghai, the zone of the installs below.
    QDateTime now = QDateTime(QDate(2026, 3, 5), QTime(1, 0), Qt::UTC);
    // Lines from all servers of the test in the order they were written, so a test that looks at
    // one server's lines may have to clear the list first.
    QStringList log;
    // Declared last and so destroyed first. The servers hold callbacks into `log` and `now` and
    // work in dataDir, and those members have to outlive them.
    std::vector<std::unique_ptr<Server>> servers;
};

// An install of the app (its core on a temporary folder) signed in to the server.
struct Device {
    // Stores the address, then initialises and signs in, so a Device is ready for calls as soon as
    // it exists. A refused sign-in throws out of the constructor and ends the test there. Each
    // Device has a core of its own and therefore becomes a separate account on the server.
    explicit Device(const QString& url) {
        core.core->prefs().setString(s("backend_base_url"), url);
        await(api().init());
        await(api().ensureAuthenticated());
    }
    BackendApiService& api() { return core.core->backendApi(); }
    tidelo::PreferenceStore& prefs() { return core.core->prefs(); }
    tidelo::test::TempCore core;
};

// Shanghai is eight hours ahead of UTC on these dates, which matches the offset of 480 minutes
// passed in the requests. For example, 08:30 there is 00:30 UTC of the same day, and 07:30 is
// 23:30 UTC of the day before.
QDateTime shanghai(QDate day, QTime time) {
    return QDateTime(day, time, QTimeZone("Asia/Shanghai"));
}

// The main path through sync and contacts with two installs. Later steps build on earlier ones:
// the amounts recorded at the start are what B is expected to see on A's card further down, so
// changing a drink here changes the totals in several checks.
TEST_P(ServerTest, TwoDevicesSyncAndSeeEachOthersDay) {
    start();
    Device a(url());
    Device b(url());
    ASSERT_TRUE(a.api().isSignedIn() && b.api().isSignedIn());
    EXPECT_NE(a.api().deviceId(), b.api().deviceId());

    tidelo::UserProfile profile;
    profile.nickname = s("妈妈");
    profile.dailyGoalMl = 1500;
    await(a.api().updateProfile(profile.toMap()));
    // Read back by plain HTTP with A's own token, so the check sees what the server stored and not
    // what A's client might remember.
    EXPECT_EQ(text(Json::parse(call(url(), "GET", s("/api/profile"), {}, *a.api().accessToken()).body), "nickname"),
              s("妈妈"));

    // One drink uploaded at once, three through the queue: 07:30 in Shanghai is 23:30 UTC of the
    // day before, and one drink is of yesterday.
    await(a.api().createDrinkLog(300, s("💧"), s("白水"), shanghai(QDate(2026, 3, 5), QTime(8, 30))));
    DrinkSyncService& sync = a.core.core->drinkSync();
    // This outbox works on the same preferences as the app's own, so what is added here waits in
    // the queue as if it had been recorded offline, and syncPendingQueue finds it there.
    tidelo::DrinkOutbox outbox(a.prefs());
    outbox.add(200, s("🍵"), s("茶"), shanghai(QDate(2026, 3, 5), QTime(7, 30)));
    outbox.add(250, s("💧"), s("白水"), shanghai(QDate(2026, 3, 4), QTime(21, 0)));
    EXPECT_EQ(await(sync.syncPendingQueue()), SyncResult::success);
    EXPECT_EQ(sync.pendingCount(), 0);

    // A repeated upload of one queue entry is stored once.
    const Json entry{{"localId", "local_1_1"}, {"ml", 100}, {"icon", "💧"}, {"description", "白水"},
                     {"loggedAt", "2026-03-05T02:00:00.000Z"}};
    const Json first = await(a.api().bulkSyncDrinkLogs(Json::array({entry})));
    // The second upload holds the same entry and one whose amount is text. The bad one must not
    // spoil the good one.
    const Json again = await(a.api().bulkSyncDrinkLogs(Json::array({entry, Json{{"ml", "much"}}})));
    // The repeat counts as synced although nothing new is stored: the app needs that answer to
    // drop the entry from its queue. The unchanged idMap shows that it was given the id of the row
    // already there.
    EXPECT_EQ(again["synced"], 1);
    EXPECT_EQ(again["idMap"], first["idMap"]);

    // The month pull brings the server's days into the local history, in local days.
    await(sync.syncMonthlyLogs());
    // Day 4 has the 250 ml of 21:00. Day 5 adds up 300 ml from 08:30, 200 ml from 07:30 and 100 ml
    // from 02:00 UTC, which is 10:00 in Shanghai: 600 ml.
    EXPECT_EQ(a.prefs().getString(s("monthly_hits_2026_3")).value_or(QString()).toStdString(),
              R"({"4":250,"5":600})");
    // The last argument is the offset from UTC in minutes. It tells the server where the asked day
    // begins and ends for this person.
    const Json month = await(a.api().getDrinkLogs(s("2026-03-05"), s("2026-03-05"), 480));
    EXPECT_EQ(month["totalMl"], 600);
    ASSERT_EQ(month["logs"].size(), 3u);
    // The earliest of the three is the drink of 07:30, still on the 4th in UTC. A server that cut
    // its days at midnight UTC would leave it out and answer 400 ml.
    EXPECT_EQ(month["logs"][0]["loggedAt"], "2026-03-04T23:30:00.000Z");

    // B finds A by code (typed loosely), adds A, and sees A's day; A adds B back.
    const QString codeA = text(await(a.api().getFriendCode()), "friendCode");
    ASSERT_EQ(codeA.size(), 6);
    // Spaces around the code and lower-case letters have to be accepted, since people copy or type
    // the code by hand.
    const Json foundA = await(b.api().lookupFriendCode(s("  ") + codeA.toLower() + s(" ")));
    EXPECT_EQ(text(foundA, "nickname"), s("妈妈"));
    const QString idA = text(foundA, "userId");
    await(b.api().createCareContact(idA, s("老妈")));
    await(b.api().createCareContact(idA, s("妈")));  // again: renamed, not listed twice
    const QString codeB = text(await(b.api().getFriendCode()), "friendCode");
    const QString idB = text(await(a.api().lookupFriendCode(codeB)), "userId");
    await(a.api().createCareContact(idB, s("孩子")));

    const Json seenByB = await(b.api().getCareContacts());
    // One entry after two calls of createCareContact with the same id: the second changed the name
    // and added nothing.
    ASSERT_EQ(seenByB.size(), 1u);
    EXPECT_EQ(seenByB[0]["contactId"], idA.toStdString());
    EXPECT_EQ(seenByB[0]["nickname"], "妈");
    // The app's own reading of the list: A's amount of today against A's goal.
    tidelo::HeartProvider heart(b.prefs(), b.api(), b.core.core->notifications(), *b.core.clock);
    // Goes through the provider that feeds the app's cards, so the checks below also cover how the
    // app reads the server's field names.
    await(heart.load());
    const QList<tidelo::CareContact> contacts = heart.contacts();
    ASSERT_EQ(contacts.size(), 1);
    EXPECT_EQ(contacts[0].name, s("妈"));
    // 600 ml is A's total of the 5th from above and 1500 ml the goal A put into the profile, so
    // both figures have travelled from A's install over the server to B's.
    EXPECT_EQ(contacts[0].mockTodayMl, 600);
    EXPECT_EQ(contacts[0].mockDailyGoalMl, 1500);
    EXPECT_EQ(contacts[0].status(), s("inProgress"));
    const Json seenByA = await(a.api().getCareContacts());
    ASSERT_EQ(seenByA.size(), 1u);
    EXPECT_EQ(seenByA[0]["contactId"], idB.toStdString());
    // B has recorded nothing. The zero also shows that A is given B's amount here and not A's own
    // 600 ml.
    EXPECT_EQ(seenByA[0]["todayMl"], 0);

    // The errors the app tells apart, in its words.
    EXPECT_EQ(failureMessage(b.api().lookupFriendCode(s("ZZZZZZ"))), s("该好友短码不存在，请核对后重试"));
    EXPECT_EQ(failureMessage(a.api().lookupFriendCode(codeA)), s("不能添加自己"));
    // The same refusal when the id is given directly, without going through the code.
    EXPECT_EQ(failureMessage(a.api().createCareContact(idA, s("我"))), s("不能添加自己"));

    // A renewed code replaces the old one.
    const QString renewed = text(await(a.api().rotateFriendCode()), "friendCode");
    EXPECT_NE(renewed, codeA);
    // Asking for the code afterwards must give the renewed one and not make yet another.
    EXPECT_EQ(text(await(a.api().getFriendCode()), "friendCode"), renewed);
    EXPECT_EQ(failureMessage(b.api().lookupFriendCode(codeA)), s("该好友短码不存在，请核对后重试"));

    // Memory facts stay on the devices: deleting one finds nothing here, which the app accepts.
    try {
        // The id holds a slash and a question mark on purpose. Unless the client escapes them, the
        // first would split the path and the second would begin a query.
        await(a.api().deleteMemoryFact(s("fact/1?x")));
        ADD_FAILURE() << "deleting an unknown fact succeeded";
    } catch (const tidelo::HttpError& e) {
        EXPECT_EQ(e.status(), 404);
    }

    // Nothing of a token reaches the log.
    for (const QString& line : log) {
        EXPECT_FALSE(line.contains(*a.api().accessToken())) << line.toStdString();
        // The check above looks for A's current token alone. Looking for the prefix extends it to
        // other tokens, B's among them.
        EXPECT_FALSE(line.contains(s("v1."))) << line.toStdString();
    }
}

// Checks the borders between accounts in three ways: reading another's drinks, following someone
// by a bare id, and using a token put together from two.
TEST_P(ServerTest, OneAccountNeverSeesAnothersData) {
    start();
    Device a(url());
    Device b(url());
    // The third install is there to learn A's id in the regular way, through the code. That leaves
    // B with a correct id but no look-up of its own.
    Device c(url());
    await(a.api().createDrinkLog(500, s("💧"), s("白水"), shanghai(QDate(2026, 3, 5), QTime(8, 0))));
    const Json mine = await(a.api().getDrinkLogs(s("2026-03-01"), s("2026-03-31"), 480));
    EXPECT_EQ(mine["totalMl"], 500);
    const Json theirs = await(b.api().getDrinkLogs(s("2026-03-01"), s("2026-03-31"), 480));
    EXPECT_EQ(theirs["totalMl"], 0);
    EXPECT_TRUE(theirs["logs"].empty());

    // An id alone is not enough to follow someone: only people found by their code can be added.
    const QString idA =
        text(await(c.api().lookupFriendCode(text(await(a.api().getFriendCode()), "friendCode"))), "userId");
    try {
        // C's look-up must not count for B. If the id alone were enough, anyone who came across it
        // could see A's daily amounts.
        await(b.api().createCareContact(idA, s("偷看")));
        ADD_FAILURE() << "B added A without A's code";
    } catch (const tidelo::HttpError& e) {
        EXPECT_EQ(e.status(), 404);
    }
    // The refused attempt has left no half-made contact behind.
    EXPECT_TRUE(await(b.api().getCareContacts()).empty());

    // Without a token, or with a token whose account was changed, nothing is answered.
    EXPECT_EQ(call(url(), "GET", s("/api/drink-logs?startDate=2026-03-01&endDate=2026-03-31&tzOffset=0")).status,
              401);
    // The tokens have three parts separated by dots. The forged one takes the first two from A and
    // the third from B, so it is well formed and each part of it is genuine.
    const QStringList tokenA = a.api().accessToken()->split(u'.');
    const QStringList tokenB = b.api().accessToken()->split(u'.');
    const QString forged = QStringList{tokenA[0], tokenA[1], tokenB[2]}.join(u'.');
    const Answer refused = call(url(), "GET", s("/api/profile"), {}, forged);
    // The refusal shows that the third part is checked against the other two and not accepted
    // merely for being one the server once issued.
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.json()["error"]["code"], "UNAUTHORIZED");
}

// Follows one session through expiry and renewal by plain HTTP, then repeats it with the app's own
// client, where the renewal happens inside an ordinary call.
TEST_P(ServerTest, TokensExpireAndEachRefreshTokenWorksOnce) {
    // The lifetime is set here rather than left at its default, because the steps of 601 seconds
    // below are measured against it.
    start([](ServerOptions& o) { o.accessTokenSeconds = 600; });
    const Json signedIn = call(url(), "POST", s("/auth/device"), "{}").json();
    const QString access = text(signedIn, "accessToken");
    const QString refresh = text(signedIn, "refreshToken");
    EXPECT_EQ(call(url(), "GET", s("/api/profile"), {}, access).status, 200);

    // One second past the lifetime of 600, so the access token has just run out while the refresh
    // token is still good.
    now = now.addSecs(601);
    EXPECT_EQ(call(url(), "GET", s("/api/profile"), {}, access).status, 401);
    // The text behind c_str() belongs to a temporary string. It is copied into the QByteArray
    // parameter, and the temporary lives until the call is over.
    const Answer renewed = call(url(), "POST", s("/auth/refresh"), Json{{"refreshToken", refresh.toStdString()}}.dump().c_str());
    ASSERT_EQ(renewed.status, 200) << renewed.body.toStdString();
    const QString access2 = text(renewed.json(), "accessToken");
    const QString refresh2 = text(renewed.json(), "refreshToken");
    // The renewed token has to work at the moved clock, so its lifetime counts from the renewal
    // and not from the first sign-in.
    EXPECT_EQ(call(url(), "GET", s("/api/profile"), {}, access2).status, 200);
    // The used refresh token is spent; its successor works.
    EXPECT_EQ(call(url(), "POST", s("/auth/refresh"), Json{{"refreshToken", refresh.toStdString()}}.dump().c_str()).status,
              401);
    EXPECT_EQ(call(url(), "POST", s("/auth/refresh"), Json{{"refreshToken", refresh2.toStdString()}}.dump().c_str()).status,
              200);

    // The device id signs the same account in again; an unknown one gets a new account and id.
    const Json again = call(url(), "POST", s("/auth/device"),
                            Json{{"deviceId", text(signedIn, "deviceId").toStdString()}}.dump().c_str())
                           .json();
    // The same account with isNewUser false: signing in with a known device id must not create a
    // second account and leave the person's drinks behind on the first.
    EXPECT_EQ(again["userId"], signedIn["userId"]);
    EXPECT_EQ(again["isNewUser"], false);
    const Json stranger = call(url(), "POST", s("/auth/device"), R"({"deviceId":"d_guessed"})").json();
    EXPECT_NE(stranger["userId"], signedIn["userId"]);
    // The server hands out device ids itself. An id it does not know is replaced by a new one and
    // not adopted.
    EXPECT_NE(stranger["deviceId"], "d_guessed");

    // Another server (its own secret) does not take this server's tokens.
    QTemporaryDir otherDir;
    // Built by hand and not with start(), which would put it on the fixture's data folder and so
    // give it the same secret.
    ServerOptions other;
    other.dataDir = otherDir.path();
    other.port = 0;
    other.log = [](const QString&) {};
    Server second(other);
    ASSERT_TRUE(second.start().isEmpty());
    EXPECT_EQ(call(second.baseUrl(), "GET", s("/api/profile"), {}, access2).status, 401);

    // The app's client renews on its own, again and again (it keeps each new refresh token).
    Device device(url());
    // Each round lets the current token expire, and the next call has to renew it unseen. Two
    // rounds are needed: a refresh token works once, so the second renewal succeeds only if the
    // client kept the one it got from the first.
    for (int round = 1; round <= 2; ++round) {
        now = now.addSecs(601);
        EXPECT_EQ(text(await(device.api().getFriendCode()), "friendCode").size(), 6);
        // Counts one renewal per round, so the client neither renewed twice for one expiry nor got
        // by without renewing.
        EXPECT_EQ(device.api().renewalCount(), round);
    }
    // Two processes of one install share the credential store. When the other renews first (and
    // so spends the refresh token this one holds), this one takes the successor from the store.
    QNetworkAccessManager network;
    // A second client on the same preferences and the same credential store, but with its own copy
    // of the tokens in memory, as another process of the install would have.
    BackendApiService sibling(network, device.prefs(), *device.core.secure);
    await(sibling.init());
    now = now.addSecs(601);
    // The sibling calls first and so does the renewal, which spends the refresh token that
    // `device` still remembers.
    EXPECT_EQ(text(await(sibling.getFriendCode()), "friendCode").size(), 6);
    // Sending the remembered refresh token alone would end in a 401. To succeed, `device` has to
    // take what the sibling stored.
    EXPECT_EQ(text(await(device.api().getFriendCode()), "friendCode").size(), 6);
    // A renewal lost to the sibling must not be read as the end of the session.
    EXPECT_TRUE(device.api().isSignedIn());
}

TEST_P(ServerTest, LimitsAnswerWithTheErrorBody) {
    // The limits are set very low so that each can be reached with a few requests. They hold
    // together for the whole test, so the requests of the earlier steps also count against the
    // five per minute.
    start([](ServerOptions& o) {
        o.maxBodyBytes = 4096;
        o.maxDrinksPerBulk = 2;
        o.requestsPerMinute = 5;
    });
    const QString token = text(call(url(), "POST", s("/auth/device"), "{}").json(), "accessToken");

    // 5000 spaces and two braces make 5002 bytes against a limit of 4096. Spaces are allowed in
    // front of JSON, so the size is the one thing wrong with this body.
    const Answer tooLarge = call(url(), "PUT", s("/api/profile"), QByteArray(5000, ' ') + "{}", token);
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_EQ(tooLarge.json()["error"]["code"], "PAYLOAD_TOO_LARGE");
    // Far larger: the connection is cut while the body arrives, not read to its end.
    EXPECT_NE(call(url(), "PUT", s("/api/profile"), QByteArray(4 << 20, ' '), token).status, 200);
    // A client whose upload is cut may see an error answer or just a broken connection, so the
    // check above rules out a 200 and no more. The log line is what shows that the server stopped
    // reading.
    EXPECT_FALSE(log.filter(s("cut off")).isEmpty()) << log.join(u'\n').toStdString();

    // Past the limit per call, the rest stays with the app for its next sync.
    Json logs = Json::array();
    for (int i = 1; i <= 3; ++i)
        logs.push_back(Json{{"localId", "local_" + std::to_string(i)}, {"ml", 100}, {"icon", ""},
                            {"description", ""}, {"loggedAt", "2026-03-05T01:00:00.000Z"}});
    const Json bulk = call(url(), "POST", s("/api/drink-logs/bulk-sync"), Json{{"logs", logs}}.dump().c_str(), token)
                          .json();
    // Three entries were sent and two are allowed per call. The third is not reported as synced,
    // which is how the app knows that it has to send it again.
    EXPECT_EQ(bulk["synced"], 2);
    ASSERT_EQ(bulk["idMap"].size(), 2u);
    // The entries are taken from the front, so the one left over is local_3.
    EXPECT_EQ(bulk["idMap"][1]["localId"], "local_2");

    int status = 0;
    // Stops at the first 429 and after five tries at the latest, so it does not matter how much of
    // the minute's allowance the steps above have used up.
    for (int i = 0; i < 5 && status != 429; ++i) status = call(url(), "GET", s("/api/profile"), {}, token).status;
    // Still refused on the next try: the client does not get through again just by asking once
    // more.
    const Answer limited = call(url(), "GET", s("/api/profile"), {}, token);
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.json()["error"]["code"], "RATE_LIMITED");
    // Sixty seconds on the test's clock make room again.
    now = now.addSecs(60);
    EXPECT_EQ(call(url(), "GET", s("/api/profile"), {}, token).status, 200);
}

// Plays the AI service with a local fake, so the test can see both ends: what the server sends
// upstream and when the pieces reach the app.
TEST_P(ServerTest, AiProxyStreamsFromTheUpstreamWithTheServersKey) {
    tidelo::test::FakeChatServer upstream;
    start([&](ServerOptions& o) {
        o.aiUpstream = QUrl(upstream.baseUrl() + s("/v1/"));
        o.aiKey = s("sk-server-only");
    });
    const QString token = text(call(url(), "POST", s("/auth/device"), "{}").json(), "accessToken");
    // The request names no model and no key. Both have to be filled in by the server, which is
    // checked on the upstream side below.
    const QByteArray request = R"({"messages":[{"role":"user","content":"你好"}],"temperature":0.7,"stream":true})";

    // The upstream sends two pieces and then keeps the stream open: the pieces must reach the app
    // before the upstream has finished.
    using tidelo::test::FakeChatServer;
    namespace sse = tidelo::test::sse;
    upstream.enqueue(FakeChatServer::Reply::stream({sse::text(s("你")), sse::text(s("好"))}).thenStall());
    // The call() helper waits for the end of the answer, which this stalled stream does not reach.
    // The request is therefore made by hand and its data collected as it comes in.
    static QNetworkAccessManager network;
    QNetworkRequest proxied{QUrl(url() + s("/api/ai/chat"))};
    proxied.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    proxied.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply* reply = network.post(proxied, request);
    QByteArray received;
    QObject::connect(reply, &QNetworkReply::readyRead, [&] { received += reply->readAll(); });
    // Waits for the second piece in steps of 50 ms, up to 200 of them.
    for (int i = 0; i < 200 && !received.contains(sse::text(s("好"))); ++i) tidelo::test::spin(50ms);
    // The bytes arrive exactly as the upstream sent them, with nothing added, reordered or
    // wrapped.
    EXPECT_EQ(received, sse::text(s("你")) + sse::text(s("好")));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    // The point of the stall: the data is here while the answer is still open, so the server has
    // passed it on and not gathered it first.
    EXPECT_FALSE(reply->isFinished());
    ASSERT_EQ(upstream.requests().size(), 1u);
    const FakeChatServer::Received& sent = upstream.requests()[0];
    // The configured address ends in a slash, and the joined path still has a single one before
    // "chat".
    EXPECT_EQ(sent.path, "/v1/chat/completions");
    // The app signed in with its account token. The upstream sees the server's key in its place,
    // so neither side learns the other's credential.
    EXPECT_EQ(sent.header("Authorization"), "Bearer sk-server-only");
    const Json body = sent.json();
    // The request had no model, so this name comes from the server's settings.
    EXPECT_EQ(body["model"], "deepseek-chat");
    EXPECT_EQ(body["messages"][0]["content"], "你好");
    // The app hangs up: the upstream request goes too.
    reply->abort();
    reply->deleteLater();
    // The abort is noticed in the event loop, so the check waits up to 100 steps of 50 ms. A
    // request left running upstream would go on costing tokens with nobody reading.
    for (int i = 0; i < 100 && !upstream.requests()[0].stoppedByClient; ++i) tidelo::test::spin(50ms);
    EXPECT_TRUE(upstream.requests()[0].stoppedByClient);

    // The server's key refused upstream is the server's problem, not the app's sign-in.
    upstream.enqueue(FakeChatServer::Reply::error(401, R"({"error":{"message":"bad key"}})"));
    const Answer rejected = call(url(), "POST", s("/api/ai/chat"), request, token);
    EXPECT_EQ(rejected.status, 502);
    EXPECT_EQ(rejected.json()["error"]["code"], "AI_UPSTREAM_REJECTED");
    // Other upstream errors pass through with their body.
    upstream.enqueue(FakeChatServer::Reply::error(429, R"({"error":{"message":"slow down"}})"));
    const Answer busy = call(url(), "POST", s("/api/ai/chat"), request, token);
    EXPECT_EQ(busy.status, 429);
    EXPECT_EQ(busy.json()["error"]["message"], "slow down");

    // Runs last, so the log of the rejected and the throttled request is searched as well.
    for (const QString& line : log) EXPECT_FALSE(line.contains(s("sk-server-only"))) << line.toStdString();
}

// One install per server, both servers on one database. What A records through the first has to be
// visible to B through the second.
TEST_P(ServerTest, TwoServersOnOneDatabaseServeTheSameAccounts) {
    Server& first = start();
    Server& second = start();  // same database and data folder (so the same secret); migrated once
    Device a(first.baseUrl());
    Device b(second.baseUrl());
    await(a.api().createDrinkLog(400, s("💧"), s("白水"), shanghai(QDate(2026, 3, 5), QTime(8, 0))));
    const QString idA =
        text(await(b.api().lookupFriendCode(text(await(a.api().getFriendCode()), "friendCode"))), "userId");
    await(b.api().createCareContact(idA, s("阿A")));
    const Json seen = await(b.api().getCareContacts());
    ASSERT_EQ(seen.size(), 1u);
    // The amount was written through the other server, so it was read from the shared database and
    // not from something kept in one server's memory.
    EXPECT_EQ(seen[0]["todayMl"], 400);
    // A's token was issued by the first server. The second accepts it because both read their
    // signing secret from the same folder.
    EXPECT_EQ(call(second.baseUrl(), "GET", s("/api/care/friend-code"), {}, *a.api().accessToken()).status, 200);
}

// Every drink the app can record is stored (the same bounds as the app's, from one definition);
// a drink that cannot be is refused with its reason, alone; a repeat is stored once.
TEST_P(ServerTest, EveryDrinkTheAppCanRecordIsStoredOnceAndABadOneFailsAlone) {
    namespace contract = tidelo::drinkcontract;
    start();
    const QString token = text(call(url(), "POST", s("/auth/device"), "{}").json(), "accessToken");
    // As long as the Chinese text below in characters, but one byte each. The pair shows that the
    // limit counts characters: counted in bytes, the Chinese text would be refused, as each of its
    // signs takes three in UTF-8.
    const std::string longText(size_t(contract::kMaxDescriptionLength), 'x');
    QString chinese;
    for (int i = 0; i < contract::kMaxDescriptionLength; ++i) chinese += QChar(0x6C34);  // 600 bytes of "水"
    // One drink and what should become of it. The amount and icon are compared only when it is
    // stored; the preset icon is the one expected for a drink that brings none.
    struct Case {
        const char* name;
        Json drink;  // without localId and loggedAt
        bool stored;
        int ml = 0;
        const char* icon = "💧";
    };
    // Both limits are tried on each side: kMinMl and kMaxMl are stored, one less and one more are
    // refused. The bad drinks follow the good ones in the same upload, so a refusal that took the
    // whole call down would show in the good ones.
    const std::vector<Case> cases = {
        {"the assistant's add_drink without an amount", Json{{"ml", contract::kMinMl}}, true, contract::kMinMl},
        {"the largest drink", Json{{"ml", contract::kMaxMl}, {"icon", "🥤"}}, true, contract::kMaxMl, "🥤"},
        {"icon and description null", Json{{"ml", 250}, {"icon", nullptr}, {"description", nullptr}}, true, 250},
        {"the longest description", Json{{"ml", 300}, {"description", chinese.toStdString()}}, true, 300},
        {"a long emoji", Json{{"ml", 100}, {"icon", "👨‍👩‍👧‍👦"}}, true, 100, "👨‍👩‍👧‍👦"},
        {"below the smallest", Json{{"ml", contract::kMinMl - 1}}, false},
        {"above the largest", Json{{"ml", contract::kMaxMl + 1}}, false},
        {"a description too long", Json{{"ml", 100}, {"description", longText + "x"}}, false},
        {"an amount that is text", Json{{"ml", "much"}}, false},
        {"an icon that is a number", Json{{"ml", 100}, {"icon", 7}}, false},
    };
    Json logs = Json::array();
    for (size_t i = 0; i < cases.size(); ++i) {
        Json drink = cases[i].drink;
        drink["localId"] = "local_" + std::to_string(i);
        // The position becomes the minute: the fourth case, with index 3, is logged at 01:03. The
        // times therefore rise in the order of the cases, and the listing further down can be
        // compared in that order.
        drink["loggedAt"] = QStringLiteral("2026-03-05T01:%1:00.000Z").arg(i, 2, 10, QLatin1Char('0')).toStdString();
        logs.push_back(drink);
    }
    // Has an amount but no time. It stands outside the table because the loop above gives each
    // case a time.
    logs.push_back(Json{{"localId", "local_no_time"}, {"ml", 100}});
    const Answer bulk =
        call(url(), "POST", s("/api/drink-logs/bulk-sync"), Json{{"logs", logs}, {"tzOffset", 480}}.dump().c_str(), token);
    // The call as a whole succeeds although some entries are refused; their errors are inside the
    // body.
    ASSERT_EQ(bulk.status, 200) << bulk.body.toStdString();
    const Json answer = bulk.json();
    QStringList stored;
    for (const Json& entry : answer["idMap"]) stored << text(entry, "localId");
    // Keyed by local id, which is what the app has to match a refusal with its queue entry.
    QHash<QString, QString> refused;
    for (const Json& entry : answer["rejected"]) {
        EXPECT_EQ(entry["error"]["code"], "VALIDATION_ERROR");
        refused.insert(text(entry, "localId"), text(entry["error"], "message"));
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QString id = QStringLiteral("local_%1").arg(i);
        // Together these two lines demand that an entry is in exactly one of the lists. One
        // missing from both would leave the app not knowing what to do with it.
        EXPECT_EQ(stored.contains(id), cases[i].stored);
        EXPECT_EQ(refused.contains(id), !cases[i].stored);
        if (!cases[i].stored) {
            // A refusal without a text would give the person nothing to act on.
            EXPECT_FALSE(refused.value(id).isEmpty());
        }
    }
    EXPECT_TRUE(refused.contains(s("local_no_time")));
    // A bool adds 0 or 1, so this counts the cases marked as stored, which is five with the table
    // above.
    int storedCount = 0;
    for (const Case& c : cases) storedCount += c.stored;
    EXPECT_EQ(answer["synced"], storedCount);

    const Json month = call(url(), "GET", s("/api/drink-logs?startDate=2026-03-05&endDate=2026-03-05&tzOffset=480&limit=50"),
                            {}, token)
                           .json();
    ASSERT_EQ(month["logs"].size(), size_t(storedCount));
    // Two counters: i walks through all cases, n through the rows the server returned. Refused
    // cases are skipped without moving n, which keeps each stored case beside its own row.
    for (size_t i = 0, n = 0; i < cases.size(); ++i) {
        if (!cases[i].stored) continue;
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(month["logs"][n]["ml"], cases[i].ml);
        EXPECT_EQ(month["logs"][n]["icon"], std::string(cases[i].icon)) << "an absent icon is the app's own default";
        ++n;
    }

    // Single uploads take the same drinks; without an identity each is a new row, with one a
    // repeat gets the stored row back and is not stored again.
    const Answer plain = call(url(), "POST", s("/api/drink-logs"),
                              R"({"ml":0,"icon":null,"loggedAt":"2026-03-05T02:00:00.000Z"})", token);
    // An amount of 0 and a null icon are accepted here just as in the bulk upload, so the two ways
    // in keep the same rules.
    EXPECT_EQ(plain.status, 201) << plain.body.toStdString();
    const QByteArray once = R"({"localId":"local_once","ml":120,"loggedAt":"2026-03-05T02:00:00.000Z","tzOffset":480})";
    // The status tells a new row from a repeat: 201 when the drink was stored, 200 when it was
    // already there. The same id in both answers shows that they mean the same row.
    const Answer first = call(url(), "POST", s("/api/drink-logs"), once, token);
    const Answer again = call(url(), "POST", s("/api/drink-logs"), once, token);
    EXPECT_EQ(first.status, 201);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(text(again.json(), "id"), text(first.json(), "id"));
    const Answer tooMuch = call(url(), "POST", s("/api/drink-logs"),
                                R"({"ml":10000,"loggedAt":"2026-03-05T02:00:00.000Z"})", token);
    // A single upload has no list of refusals to report in, so here the bad amount fails the
    // request itself.
    EXPECT_EQ(tooMuch.status, 400);
    EXPECT_EQ(tooMuch.json()["error"]["code"], "VALIDATION_ERROR");
    const Json after = call(url(), "GET", s("/api/drink-logs?startDate=2026-03-05&endDate=2026-03-05&tzOffset=480&limit=50"),
                            {}, token)
                           .json();
    // Four more uploads but two more rows: the one without a local id and the first of local_once.
    // The repeat and the refused one have added nothing.
    EXPECT_EQ(after["logs"].size(), size_t(storedCount + 2));
}

// A bulk upload that repeats drinks stored before, names one drink twice and spans more than one
// insert statement: every entry is answered in order with the row stored for its local id, and no
// drink is stored twice.
TEST_P(ServerTest, ABulkUploadOfRepeatsAndNewDrinksStoresEachLocalIdOnce) {
    start();
    const QString token = text(call(url(), "POST", s("/auth/device"), "{}").json(), "accessToken");
    // Everything about a drink follows from its number, so the same number gives an identical
    // entry each time. Number 75 is local_75 with 175 ml at 02:01:15.
    const auto drink = [](int n) {
        return Json{{"localId", "local_" + std::to_string(n)},
                    {"ml", 100 + n},
                    {"loggedAt", QStringLiteral("2026-03-05T02:%1:%2.000Z")
                                     .arg(n / 60, 2, 10, QLatin1Char('0'))
                                     .arg(n % 60, 2, 10, QLatin1Char('0'))
                                     .toStdString()}};
    };
    // Uploads the drinks with these numbers and returns the pairs of local id and row id. A list
    // and not a hash, since the order of the answer and its repeats are part of what is checked.
    const auto bulk = [&](const std::vector<int>& serials) {
        Json logs = Json::array();
        for (int n : serials) logs.push_back(drink(n));
        const Answer answer = call(url(), "POST", s("/api/drink-logs/bulk-sync"), Json{{"logs", logs}}.dump().c_str(), token);
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        QList<std::pair<QString, QString>> idMap;
        // Kept in a variable for the loop below. Before C++23, a range-for over a part of a
        // temporary would run on after that temporary is gone.
        const Json body = answer.json();
        for (const Json& entry : body["idMap"]) idMap.append({text(entry, "localId"), text(entry, "id")});
        return idMap;
    };
    std::vector<int> earlier;
    // The numbers 0, 3, 6 up to 27, ten in all. They are spread out so that stored and new drinks
    // alternate in the large upload.
    for (int n = 0; n < 30; n += 3) earlier.push_back(n);
    QHash<QString, QString> storedBefore;
    for (const auto& [localId, id] : bulk(earlier)) storedBefore.insert(localId, id);
    ASSERT_EQ(storedBefore.size(), 10);

    std::vector<int> serials;
    for (int n = 0; n < 150; ++n) serials.push_back(n);
    // The same drinks again: in the same statement (new, and stored before), and in the next one.
    serials.insert(serials.begin() + 50, 7);
    // Number 9 was stored by the first upload, while 7, put in just before, is new. Both kinds of
    // repeat are covered that way.
    serials.insert(serials.begin() + 60, 9);
    // Puts 140 at index 120, ahead of its regular place, which the three insertions have moved to
    // index 143. Its early mention is thus the one that stores it.
    serials.insert(serials.begin() + 120, 140);
    serials.push_back(8);
    const auto idMap = bulk(serials);
    // One answer per entry sent, 154 of them: the 150 drinks and the four repeats. Leaving repeats
    // out would shift the positions compared below.
    ASSERT_EQ(idMap.size(), qsizetype(serials.size()));
    QHash<QString, QString> ids;
    for (size_t i = 0; i < serials.size(); ++i) {
        // Compared position by position, as the order has to be that of the upload.
        const auto& [localId, id] = idMap[qsizetype(i)];
        EXPECT_EQ(localId, QStringLiteral("local_%1").arg(serials[i]));
        EXPECT_FALSE(id.isEmpty());
        // A drink from the first upload keeps the id it got then. A new id would mean a second row
        // or a lost link to the first one.
        if (storedBefore.contains(localId)) {
            EXPECT_EQ(id, storedBefore.value(localId)) << localId.toStdString();
        }
        if (ids.contains(localId)) {
            EXPECT_EQ(id, ids.value(localId)) << "a drink named twice is one row";
        }
        // Filled only after the check above, so the first mention of a drink sets the id that a
        // later mention must repeat.
        ids.insert(localId, id);
    }
    // The four repeats fall together with their first mention, which leaves one id for each of the
    // 150 numbers.
    EXPECT_EQ(ids.size(), 150);

    const Json day = call(url(), "GET", s("/api/drink-logs?startDate=2026-03-05&endDate=2026-03-05&tzOffset=0&limit=1000"), {},
                          token)
                         .json();
    // The rows are counted on the server too, since right answers alone would not rule out a
    // doubled row. The last drink is at 02:02:29, so all lie in the one day asked for.
    ASSERT_EQ(day["logs"].size(), size_t(150));
    qint64 total = 0;
    // 150 times 100 plus the sum of 0 to 149, which is 11175: 26175 ml. A drink stored with
    // another's amount would change it.
    for (int n = 0; n < 150; ++n) total += 100 + n;
    EXPECT_EQ(day["totalMl"], total);
}

// A server whose clock runs in UTC counts a person's today in that person's zone, which their
// uploads tell it, whether or not their install has pulled a month yet.
TEST_P(ServerTest, AFriendsCardShowsTheDrinkersOwnDay) {
    // Kept so that it can be put back at the end: the time zone belongs to the whole process, the
    // other tests included.
    const QByteArray zoneBefore = qgetenv("TZ");
    qputenv("TZ", "UTC");
    // Makes the C library read the changed TZ at once.
    tzset();
    start();
    // 09:00 in Shanghai; the drink at 07:00 there is 23:00 UTC of the day before.
    Device a(url());
    Device b(url());
    tidelo::DrinkOutbox(a.prefs()).add(300, s("💧"), s("白水"), shanghai(QDate(2026, 3, 5), QTime(7, 0)));
    // Only the queue is sent and no month is pulled, so the upload itself has to tell the server
    // the zone.
    EXPECT_EQ(await(a.core.core->drinkSync().syncPendingQueue()), SyncResult::success);
    const QString idA =
        text(await(b.api().lookupFriendCode(text(await(a.api().getFriendCode()), "friendCode"))), "userId");
    await(b.api().createCareContact(idA, s("阿A")));
    const Json seen = await(b.api().getCareContacts());
    ASSERT_EQ(seen.size(), 1u);
    // The server's clock stands at 01:00 UTC on the 5th. By UTC days the drink belongs to the 4th
    // and the card would show 0; by A's day it is this morning's.
    EXPECT_EQ(seen[0]["todayMl"], 300);
    // qgetenv gives a null array for an unset variable and an empty one for a variable set to
    // nothing, so the former state is restored exactly.
    if (zoneBefore.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zoneBefore);
    tzset();
}

TEST_P(ServerTest, AiProxyWithoutUpstreamSaysSo) {
    start();
    const QString token = text(call(url(), "POST", s("/auth/device"), "{}").json(), "accessToken");
    const Answer answer = call(url(), "POST", s("/api/ai/chat"), R"({"messages":[]})", token);
    // The person is signed in and the request is fine, so the status speaks of the server. The
    // separate code keeps it apart from a configured service that refuses, which gives 502.
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.json()["error"]["code"], "AI_NOT_CONFIGURED");
    EXPECT_EQ(answer.json()["error"]["message"], "服务器未配置 AI 服务");
}


// The admin command on this test's data (the same folder and database as the servers).
struct AdminRun {
    int status = 0;
    QString out;
    QString err;
};
// Runs the command inside the test process, with both output streams collected into strings. The
// checks below expect 0 for success, 1 for a task that was refused or failed, and 2 for a command
// that does not exist.
AdminRun admin(const ServerOptions& options, const QStringList& args) {
    AdminRun run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.status = tidelo::server::runAdmin(options, args, out, err);
    return run;
}

// Starts three servers with different sign-up modes on one database, so an account or invitation
// made through one is known to the others and the mode is the only difference between them.
TEST_P(ServerTest, RegistrationModesAndInvitationsUsedOnce) {
    // The same folder, database and clock as the fixture's servers. The shared clock matters for
    // invitations: their expiry is set by this command and checked by a server.
    ServerOptions where;
    where.dataDir = dataDir.path();
    where.databaseUrl = databaseUrl;
    where.now = [this] { return now; };
    // No server has been started yet, so the command also has to work on an empty data folder.
    const AdminRun made = admin(where, {s("invite"), s("--days"), s("2")});
    ASSERT_EQ(made.status, 0) << made.err.toStdString();
    const QString code = made.out.trimmed();
    // Three groups of four signs and two dashes, in the shape AAAA-BBBB-CCCC, make 14.
    ASSERT_EQ(code.size(), 14) << code.toStdString();
    // Held back for later. The closed server refuses it in the table below, and the app's client
    // then signs up with it, which also shows that the refusal did not use it up.
    const QString second = admin(where, {s("invite")}).out.trimmed();

    using tidelo::server::Registration;
    Server& open = start([](ServerOptions& o) { o.registration = Registration::open; });
    const Json known = call(open.baseUrl(), "POST", s("/auth/device"), "{}").json();
    // The device signs up while the open server takes anyone. The other two servers then meet it
    // as an existing one.
    const QByteArray knownDevice = Json{{"deviceId", known["deviceId"]}}.dump().c_str();
    Server& invite = start([](ServerOptions& o) { o.registration = Registration::invite; });
    Server& closed = start([](ServerOptions& o) { o.registration = Registration::closed; });

    // One sign-in attempt and its outcome.
    struct Case {
        const char* what;
        Server* server;
        QByteArray body;
        int status;
        const char* code;  // error code, "" for a sign-in
    };
    // The order of the rows matters. The fourth row spends the code, typed in lower case without
    // dashes, and the fifth offers it again in its proper form and has to fail.
    const std::vector<Case> cases = {
        {"open: anyone", &open, "{}", 200, ""},
        {"invite: none", &invite, "{}", 403, "INVITE_REQUIRED"},
        {"invite: unknown code", &invite, R"({"inviteCode":"AAAA-BBBB-CCCC"})", 403, "INVITE_INVALID"},
        {"invite: the code, typed loosely", &invite,
         Json{{"inviteCode", " " + code.toLower().remove(u'-').toStdString()}}.dump().c_str(), 200, ""},
        {"invite: the same code again", &invite, Json{{"inviteCode", code.toStdString()}}.dump().c_str(), 403,
         "INVITE_INVALID"},
        {"invite: a known device needs none", &invite, knownDevice, 200, ""},
        {"closed: nobody new", &closed, Json{{"inviteCode", second.toStdString()}}.dump().c_str(), 403,
         "REGISTRATION_CLOSED"},
        {"closed: a known device", &closed, knownDevice, 200, ""},
    };
    for (const Case& c : cases) {
        const Answer answer = call(c.server->baseUrl(), "POST", s("/auth/device"), c.body);
        EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body.toStdString();
        // An empty code marks an attempt that should succeed, where there is no error to compare.
        if (*c.code) {
            EXPECT_EQ(answer.json()["error"]["code"], c.code) << c.what;
        }
    }

    // The app's own client: refused without the invitation (and says why), signed in with it.
    tidelo::test::TempCore core;
    core.core->prefs().setString(s("backend_base_url"), invite.baseUrl());
    BackendApiService& api = core.core->backendApi();
    await(api.init());
    EXPECT_FALSE(failureMessage(api.ensureAuthenticated()).isEmpty());
    // The client keeps the server's reason, so the app can ask for an invitation instead of
    // showing a general failure.
    EXPECT_EQ(api.signUpRefusal(), s("INVITE_REQUIRED"));
    EXPECT_FALSE(api.isSignedIn());
    // Setting the code is enough: the next attempt sends it along.
    api.setInviteCode(second);
    EXPECT_EQ(failureMessage(api.ensureAuthenticated()), QString());
    EXPECT_TRUE(api.isSignedIn());
    // The earlier refusal is forgotten after a successful sign-in, otherwise the app would go on
    // asking for a code.
    EXPECT_TRUE(api.signUpRefusal().isEmpty());

    // The community tab's field: its words while the server refuses, then a sign-in with a code.
    tidelo::test::TempCore tab;
    tab.core->prefs().setString(s("backend_base_url"), invite.baseUrl());
    await(tab.core->backendApi().init());
    // Awaited without a catch: the refusal must stay inside the client here and show up through
    // the prompt checked below.
    await(tab.core->backendApi().tryAuthenticate());
    tidelo::HeartProvider heart(tab.core->prefs(), tab.core->backendApi(), tab.core->notifications(), *tab.clock);
    tidelo::PlazaProvider plaza(tab.core->user(), tab.core->prefs());
    tidelo::CommunityController community(tab.core->user(), heart, plaza);
    EXPECT_EQ(community.invitePrompt(), s("此服务器需要邀请码才能注册，请输入管理员给你的邀请码"));
    QString failed;
    bool accepted = false;
    // Both signals are connected before the first attempt, as the result of joinWithInvite arrives
    // through them and not as a return value.
    QObject::connect(&community, &tidelo::CommunityController::inviteFailed, [&](const QString& m) { failed = m; });
    QObject::connect(&community, &tidelo::CommunityController::inviteAccepted, [&] { accepted = true; });
    community.joinWithInvite(s("AAAA-BBBB-CCCC"));
    // Lets events run until the refusal comes in, at most 200 steps of 20 ms.
    for (int i = 0; i < 200 && failed.isEmpty(); ++i) tidelo::test::spin(20ms);
    EXPECT_EQ(failed, s("邀请码无效、已用过或已过期"));
    // After a failed attempt the field's own text changes too: it now says that the code did not
    // work and where to get another.
    EXPECT_EQ(community.invitePrompt(), s("邀请码无效、已用过或已过期，请向管理员要一个新的"));
    // A new invitation, because both codes made at the beginning have been used up by now.
    community.joinWithInvite(admin(where, {s("invite")}).out.trimmed());
    for (int i = 0; i < 200 && !accepted; ++i) tidelo::test::spin(20ms);
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(tab.core->backendApi().isSignedIn());
    // Once signed in there is nothing to ask for, and the empty text takes the field away.
    EXPECT_EQ(community.invitePrompt(), QString());

    // An invitation expires (made for two days, taken after three).
    const QString late = admin(where, {s("invite"), s("--days"), s("2")}).out.trimmed();
    // Moves the clock shared by command and servers to one day after the invitation ended.
    now = now.addDays(3);
    const Answer expired = call(invite.baseUrl(), "POST", s("/auth/device"),
                                Json{{"inviteCode", late.toStdString()}}.dump().c_str());
    EXPECT_EQ(expired.status, 403);
    // The same code as for an unknown or a used invitation; the app's text names all three
    // possibilities together.
    EXPECT_EQ(expired.json()["error"]["code"], "INVITE_INVALID");
}

// Runs the admin commands against a database in use, then, on SQLite, a backup and restore. The
// state is changed step by step, and the number of lines in the account list serves as the measure
// after each step.
TEST_P(ServerTest, AdminListsRemovesAndBacksUp) {
    start();
    Device a(url());
    Device b(url());
    tidelo::UserProfile profile;
    profile.nickname = s("妈妈");
    await(a.api().updateProfile(profile.toMap()));
    await(a.api().createDrinkLog(300, s("💧"), s("白水"), shanghai(QDate(2026, 3, 5), QTime(8, 30))));
    const QString idA =
        text(await(b.api().lookupFriendCode(text(await(a.api().getFriendCode()), "friendCode"))), "userId");
    await(b.api().createCareContact(idA, s("老妈")));
    // A looks B up to learn the id but does not add B. The contact counts of the two rows
    // therefore differ, which shows that each row counts the person's own contacts.
    const QString idB = text(await(a.api().lookupFriendCode(text(await(b.api().getFriendCode()), "friendCode"))), "userId");

    ServerOptions where;
    where.dataDir = dataDir.path();
    where.databaseUrl = databaseUrl;
    where.now = [this] { return now; };
    const AdminRun listed = admin(where, {s("accounts")});
    ASSERT_EQ(listed.status, 0) << listed.err.toStdString();
    const QStringList lines = listed.out.trimmed().split(u'\n');
    // Two accounts and one line more. The same reckoning holds below: two lines with one account
    // left, three again after the restore.
    ASSERT_EQ(lines.size(), 3) << listed.out.toStdString();
    // The row is found by its id, so the order of the list does not matter. If it were missing,
    // value(0) would give an empty text that splits into one field, and the size check would
    // report it.
    const QStringList rowA = lines.filter(idA).value(0).split(u'\t');
    const QStringList rowB = lines.filter(idB).value(0).split(u'\t');
    ASSERT_EQ(rowA.size(), 6);
    EXPECT_EQ(rowA[1], s("妈妈"));
    EXPECT_EQ(rowA[4], s("1"));  // one signed-in device
    EXPECT_EQ(rowA[5], s("0"));
    EXPECT_EQ(rowB[5], s("1"));  // B follows A

    // A backup taken while the server runs; B's next drink comes after it.
    const QString backup = QDir(dataDir.path()).filePath(s("copy.db"));
    const AdminRun saved = admin(where, {s("backup"), backup});
    // A PostgreSQL database is backed up with PostgreSQL's own tool. The command refuses and has
    // to name it, so the admin knows where to turn.
    if (!databaseUrl.isEmpty()) {
        EXPECT_EQ(saved.status, 1);
        EXPECT_TRUE(saved.err.contains(s("pg_dump"))) << saved.err.toStdString();
    } else {
        ASSERT_EQ(saved.status, 0) << saved.err.toStdString();
        // The drink marks the time after the backup. It has to be gone once the backup is
        // restored.
        await(b.api().createDrinkLog(200, s("💧"), s("白水"), shanghai(QDate(2026, 3, 5), QTime(9, 0))));
    }

    // Removing A takes its sign-in, drinks and contacts with it: B no longer sees A.
    EXPECT_EQ(admin(where, {s("remove"), s("u_nobody")}).status, 1);
    const AdminRun removed = admin(where, {s("remove"), idA});
    ASSERT_EQ(removed.status, 0) << removed.err.toStdString();
    // The contact disappears from B's list too, though it was B who had made it.
    EXPECT_TRUE(await(b.api().getCareContacts()).empty());
    // A's token has not expired and its signature is still right. The refusal shows that the
    // server also looks whether the account exists.
    EXPECT_EQ(call(url(), "GET", s("/api/profile"), {}, *a.api().accessToken()).status, 401);
    EXPECT_EQ(admin(where, {s("accounts")}).out.trimmed().split(u'\n').size(), 2);
    // A mistyped command has its own status, so a script can tell it from a task that failed.
    EXPECT_EQ(admin(where, {s("frobnicate")}).status, 2);

    if (databaseUrl.isEmpty()) {
        // Not under a running server; with the servers stopped: A is back, B's later drink is not.
        const AdminRun early = admin(where, {s("restore"), backup});
        // Replacing the database file under a running server could mix old and new contents, so
        // the command has to refuse.
        EXPECT_EQ(early.status, 1);
        EXPECT_TRUE(early.err.contains(s("请先停止"))) << early.err.toStdString();
        // The refused restore has changed nothing: A is still removed.
        EXPECT_EQ(admin(where, {s("accounts")}).out.trimmed().split(u'\n').size(), 2);
        // Taken before the servers go. It is used again after the restore, where it holds because
        // B's account is part of the backup and the secret in the data folder is unchanged.
        const QString token = *b.api().accessToken();
        // Destroying the servers releases the database. It also empties the list that url() reads
        // from, so a new start() has to come before the next request.
        servers.clear();
        const AdminRun restored = admin(where, {s("restore"), backup});
        ASSERT_EQ(restored.status, 0) << restored.err.toStdString();
        // A is listed again, as the backup was made before the removal.
        EXPECT_EQ(admin(where, {s("accounts")}).out.trimmed().split(u'\n').size(), 3);
        start();
        const Json day = call(url(), "GET", s("/api/drink-logs?startDate=2026-03-05&endDate=2026-03-05&tzOffset=480"),
                              {}, token)
                             .json();
        // B's 200 ml were recorded after the backup. The 0 shows that the data went back as a
        // whole and was not merged.
        EXPECT_EQ(day["totalMl"], 0) << day.dump();
        EXPECT_EQ(admin(where, {s("restore"), QDir(dataDir.path()).filePath(s("server-secret"))}).status, 1);
    }
}

// A contact ends for both sides as soon as one of them removes it. The test watches this in the
// providers behind the cards and in the server's own list.
TEST_P(ServerTest, ContactRemovalEndsItBothWays) {
    start();
    Device a(url());
    Device b(url());
    const QString idA =
        text(await(b.api().lookupFriendCode(text(await(a.api().getFriendCode()), "friendCode"))), "userId");
    await(b.api().createCareContact(idA, s("妈妈")));
    tidelo::HeartProvider heartA(a.prefs(), a.api(), a.core.core->notifications(), *a.core.clock);
    tidelo::HeartProvider heartB(b.prefs(), b.api(), b.core.core->notifications(), *b.core.clock);
    // Loaded while A has no contacts, so whatever the card shows afterwards came with adding B.
    await(heartA.load());
    // As the add-contact page does it: the new card shows what B drank today at once.
    await(b.api().createDrinkLog(1200, s("💧"), s("白水"), shanghai(QDate(2026, 3, 5), QTime(8, 0))));
    const tidelo::CareContact added = await(tidelo::addContactByFriendCode(
        a.api(), text(await(b.api().getFriendCode()), "friendCode"), s("孩子"), s("family"), s("😊")));
    const QString idB = added.id;
    // No load() between this and the checks: the amount has to be part of the contact just added,
    // or the card would show 0 until the next refresh.
    await(heartA.addContact(added));
    ASSERT_EQ(heartA.contacts().size(), 1);
    EXPECT_EQ(heartA.contacts()[0].mockTodayMl, 1200);
    EXPECT_EQ(heartA.contacts()[0].relationship, s("family"));
    await(heartB.load());
    // B had added A at the beginning, and A has since added B. That makes two directions for one
    // removal to end.
    ASSERT_EQ(heartB.contacts().size(), 1);

    await(heartB.removeContact(idA));
    EXPECT_TRUE(heartB.contacts().isEmpty());
    // A's card goes at A's next refresh.
    await(heartA.load());
    EXPECT_TRUE(heartA.contacts().isEmpty());
    // Asked of the server directly, so an empty list in the provider cannot come from something
    // remembered locally.
    EXPECT_TRUE(await(a.api().getCareContacts()).empty());
    // Neither can add the other again from the old look-up; removing again finds nothing there
    // and is taken as done.
    EXPECT_EQ(failureMessage(a.api().createCareContact(idB, s("孩子"))), s("用户不存在"));
    // The raw answer to a repeated removal. The client has to deal with this 404 in the next
    // check.
    EXPECT_EQ(call(url(), "DELETE", s("/api/care/contacts/") + idB, {}, *a.api().accessToken()).status, 404);
    // The wished-for state is already reached, so the provider reports no error. Otherwise a card
    // already gone on the server could not be cleared from the screen.
    EXPECT_EQ(failureMessage(heartA.removeContact(idB)), QString());
}

// Sends a nudge from one install and fetches it with the other, then follows what both sides show:
// the notification and record of the receiver, and the delivery state on the sender's card.
TEST_P(ServerTest, ANudgeReachesTheOtherInstall) {
    start([](ServerOptions& o) { o.nudgesPerDay = 2; });
    Device mum(url());
    Device child(url());
    tidelo::UserProfile profile;
    // Her own name for herself. It differs from the one the child gives her below, so the test can
    // tell which of the two is shown.
    profile.nickname = s("妈妈");
    await(mum.api().updateProfile(profile.toMap()));
    const QString idMum =
        text(await(child.api().lookupFriendCode(text(await(mum.api().getFriendCode()), "friendCode"))), "userId");
    await(child.api().createCareContact(idMum, s("老妈")));
    const QString idChild =
        text(await(mum.api().lookupFriendCode(text(await(child.api().getFriendCode()), "friendCode"))), "userId");
    // Both directions are set up: she needs the child as a contact to send, and the child's name
    // for her is used when the nudge is shown.
    await(mum.api().createCareContact(idChild, s("宝贝")));

    tidelo::HeartProvider mumHeart(mum.prefs(), mum.api(), mum.core.core->notifications(), *mum.core.clock);
    tidelo::HeartProvider childHeart(child.prefs(), child.api(), child.core.core->notifications(), *child.core.clock);
    await(mumHeart.load());
    await(childHeart.load());
    // Nothing is waiting before the first nudge, so the 1 further down is the nudge sent in
    // between.
    EXPECT_EQ(await(childHeart.pollNudges()), 0);

    await(mumHeart.sendCare(s("记得喝水"), mumHeart.contacts()));
    ASSERT_EQ(mumHeart.contacts().size(), 1);
    // On its way: the server has it, but the other install has not asked for it yet.
    EXPECT_EQ(mumHeart.contacts()[0].nudgeText(), s("提醒待送达"));

    // Puts time between sending and fetching, so that the two moments can be told apart in the
    // texts below.
    now = now.addSecs(90);
    // Returns how many new ones were fetched. Fetching is also what counts as delivery on the
    // server.
    EXPECT_EQ(await(childHeart.pollNudges()), 1);
    const auto& shown = child.core.notifications->shown();
    // Guards the back() that follows, which is undefined on an empty container.
    ASSERT_FALSE(shown.empty());
    // The name the child gave her, not the one she gave herself.
    EXPECT_EQ(shown.back().body, s("老妈提醒你喝水：记得喝水"));
    ASSERT_FALSE(childHeart.records().isEmpty());
    EXPECT_EQ(childHeart.records()[0].fromLabel, s("老妈"));
    EXPECT_EQ(childHeart.records()[0].message, s("记得喝水"));
    // Fetched once only.
    EXPECT_EQ(await(childHeart.pollNudges()), 0);
    // The community tab lists it.
    tidelo::PlazaProvider childPlaza(child.core.core->user(), child.prefs());
    tidelo::CommunityController tab(child.core.core->user(), childHeart, childPlaza);
    const QVariantList listed = tab.receivedNudges();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].toMap().value(s("from")).toString(), s("老妈"));
    // The moment of sending, 01:00 UTC by the server's clock, which is 09:00 in Shanghai. The 90
    // seconds added afterwards do not show here.
    EXPECT_EQ(listed[0].toMap().value(s("time")).toString(), s("3月5日 09:00"));

    // Her card says when it arrived (10:31:30 in Shanghai).
    await(mumHeart.load());
    // The moment of fetching: 90 seconds after 09:00:00 is 09:01:30, shown without the seconds.
    EXPECT_EQ(mumHeart.contacts()[0].nudgeText(), s("提醒已送达 3月5日 09:01"));

    // A few per day: past the limit the backend keeps no more (the local notice still shows).
    await(mumHeart.sendCare(s("第二次"), mumHeart.contacts()));
    // The two nudges allowed per day are used up. This one goes by plain HTTP because the refusal
    // itself is to be seen, which the provider does not pass on.
    const Answer third = call(url(), "POST", s("/api/care/nudges"),
                              Json{{"contactId", idChild.toStdString()}, {"message", "第三次"}}.dump().c_str(),
                              *mum.api().accessToken());
    EXPECT_EQ(third.status, 429);
    // The request limit also answers 429; the code tells the daily allowance from it.
    EXPECT_EQ(third.json()["error"]["code"], "NUDGE_LIMIT");
    // Only to one's own contacts.
    Device stranger(url());
    EXPECT_EQ(call(url(), "POST", s("/api/care/nudges"),
                   Json{{"contactId", idChild.toStdString()}, {"message", "你好"}}.dump().c_str(),
                   *stranger.api().accessToken())
                  .status,
              404);
}

TEST_P(ServerTest, BehindATrustedProxyEachClientHasItsOwnLimit) {
    // The test itself connects from loopback, so this server takes it for its proxy and believes
    // the forwarded headers. The second server gets the same requests without that trust.
    start([](ServerOptions& o) {
        o.requestsPerMinute = 3;
        o.trustedProxies = {s("127.0.0.1")};
    });
    Server& direct = start([](ServerOptions& o) { o.requestsPerMinute = 3; });
    // Builds the headers a proxy would add. The request id is the same each time, because what
    // matters is whether it reaches the log.
    const auto from = [](const char* chain) {
        return QList<std::pair<QByteArray, QByteArray>>{{"X-Forwarded-For", chain}, {"X-Request-Id", "req-42"}};
    };
    // Behind the proxy: one client spends its limit, another is not touched. What a client put
    // left of the proxy's own entry is its own claim and changes nothing.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(call(url(), "POST", s("/auth/device"), "{}", {}, from("198.51.100.9, 203.0.113.5")).status, 200);
    // A different first entry but the same last one: this is the fourth request of the same client
    // and goes over the limit of three. Counting by the first entry would let a client escape by
    // inventing a new one each time.
    EXPECT_EQ(call(url(), "POST", s("/auth/device"), "{}", {}, from("1.2.3.4, 203.0.113.5")).status, 429);
    // A different last entry is a different client with its allowance untouched.
    EXPECT_EQ(call(url(), "POST", s("/auth/device"), "{}", {}, from("203.0.113.6")).status, 200);
    // The line carries the proxy's request id and the client's address, so an entry can be matched
    // with the proxy's own log.
    EXPECT_FALSE(log.filter(s("req-42 203.0.113.5 POST /auth/device -> 429")).isEmpty()) << log.join(u'\n').toStdString();

    // Straight from an untrusted peer the header is ignored: every forged address shares the
    // peer's bucket, and the log names the peer.
    log.clear();
    for (const char* forged : {"10.0.0.1", "10.0.0.2", "10.0.0.3"})
        EXPECT_EQ(call(direct.baseUrl(), "POST", s("/auth/device"), "{}", {}, from(forged)).status, 200);
    // The fourth request from the same peer. The three before it each named another address, and
    // all of them were counted together.
    const Answer limited = call(direct.baseUrl(), "POST", s("/auth/device"), "{}", {}, from("10.0.0.4"));
    EXPECT_EQ(limited.status, 429);
    ASSERT_FALSE(log.isEmpty());
    // The space before the address and the text after it make sure that this is the address the
    // server logged, and not a part of the header.
    EXPECT_TRUE(log.back().contains(s(" 127.0.0.1 POST /auth/device -> 429"))) << log.back().toStdString();
    EXPECT_FALSE(log.back().contains(s("req-42"))) << "a request id from an untrusted peer was believed";

    // An unknown API path is unknown, signed in or not; a known one wants a sign-in.
    EXPECT_EQ(call(url(), "GET", s("/api/nothing-here")).status, 404);
    EXPECT_EQ(call(url(), "GET", s("/api/care/contacts")).status, 401);
}

// A path is found first (an unknown one is unknown to anyone), then its method, behind the path's
// own guard: under /api an unknown method still asks for a sign-in first.
TEST_P(ServerTest, RoutesAreFoundByPathThenMethodBehindTheirAccess) {
    // The table runs through the order of the three decisions: path, access, method. The same
    // requests are then looked for in the metrics, so the route names are checked with the same
    // rows.
    start();
    const QString token = text(call(url(), "POST", s("/auth/device"), "{}").json(), "accessToken");
    // One request with the expected status and the label under which it should be counted.
    struct Case {
        const char* method;
        const char* path;
        bool signedIn;
        int status;
        const char* route;  // the metrics' name for it
    };
    // The bulk-sync rows show the order: the path takes no GET, but without a sign-in the answer
    // is 401, and 404 follows only when signed in. /health and /auth/device ask for no sign-in and
    // give the 404 straight away. An empty id and one with a slash match no route and count as
    // "other".
    const std::vector<Case> cases = {
        {"GET", "/nothing-here", false, 404, "other"},
        {"GET", "/api/nothing-here", true, 404, "other"},
        {"GET", "/api/drink-logs/bulk-sync", false, 401, "/api/drink-logs/bulk-sync"},
        {"GET", "/api/drink-logs/bulk-sync", true, 404, "/api/drink-logs/bulk-sync"},
        {"POST", "/health", false, 404, "/health"},
        {"GET", "/auth/device", false, 404, "/auth/device"},
        {"DELETE", "/api/care/contacts/", true, 404, "other"},
        {"DELETE", "/api/care/contacts/a/b", true, 404, "other"},
        {"DELETE", "/api/care/contacts/c_none", false, 401, "/api/care/contacts/{id}"},
        {"DELETE", "/api/care/contacts/c_none", true, 404, "/api/care/contacts/{id}"},
        {"DELETE", "/api/memory/m1", true, 404, "/api/memory/{id}"},
        {"GET", "/api/care/contacts", true, 200, "/api/care/contacts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + (c.signedIn ? " signed in" : ""));
        const Answer answer = call(url(), c.method, s(c.path), {}, c.signedIn ? token : QString());
        EXPECT_EQ(answer.status, c.status) << answer.body.toStdString();
        if (c.status != 200) {
            // Refusals of each kind carry a JSON body with a code, including those for paths the
            // server does not know.
            EXPECT_FALSE(answer.json()["error"]["code"].is_null());
        }
    }
    // Fetched after all requests, so that each row of the table has been counted.
    const QString metrics = QString::fromUtf8(call(url(), "GET", s("/metrics")).body);
    for (const Case& c : cases) {
        // The number behind the labels is left out, because rows can share a set: both unknown GET
        // paths are counted as "other" with 404. The id in a path is replaced by {id}, so the
        // labels do not grow with the number of contacts.
        const QString line = QStringLiteral("tidelo_http_requests_total{route=\"%1\",method=\"%2\",status=\"%3\"}")
                                 .arg(s(c.route), s(c.method))
                                 .arg(c.status);
        EXPECT_TRUE(metrics.contains(line)) << line.toStdString();
    }
}

// The exact figures below depend on the few requests made here: one sign-in, one friend code and
// one unknown path. Another call to any of these routes before the metrics are read would change
// them.
TEST_P(ServerTest, HealthAndMetrics) {
    start();
    Device a(url());
    await(a.api().getFriendCode());
    const Answer health = call(url(), "GET", s("/health"));
    EXPECT_EQ(health.status, 200);
    // The server has asked its database for this and not merely answered that it is running
    // itself.
    EXPECT_EQ(health.json()["database"], "ok");
    call(url(), "GET", s("/api/nothing"));

    const Answer metrics = call(url(), "GET", s("/metrics"));
    ASSERT_EQ(metrics.status, 200);
    // The content type of the Prometheus text format, which a scraper needs to read the body
    // correctly.
    EXPECT_TRUE(metrics.contentType.startsWith("text/plain; version=0.0.4")) << metrics.contentType.toStdString();
    const QString body = QString::fromUtf8(metrics.body);
    for (const char* expected : {
             R"(tidelo_http_requests_total{route="/api/care/friend-code",method="GET",status="200"} 1)",
             R"(tidelo_http_requests_total{route="/auth/device",method="POST",status="200"} 1)",
             R"(tidelo_http_requests_total{route="other",method="GET",status="404"} 1)",
             "# TYPE tidelo_http_request_duration_seconds histogram",
             R"(tidelo_http_request_duration_seconds_bucket{le="+Inf"} )",
             "tidelo_database_errors_total 0",
             "tidelo_accounts 1",
             "tidelo_devices_active 1",
         })
        EXPECT_TRUE(body.contains(s(expected))) << expected << "\n" << body.toStdString();

    // A SQLite file has no server of its own that could go away, so the rest concerns PostgreSQL.
    if (databaseUrl.isEmpty()) return;
    // The database goes away under the server: /health says so, and the metrics count it.
    const QString name = QUrl(databaseUrl).path().mid(1);
    // FORCE ends the connections the server holds. Without it PostgreSQL refuses to drop a
    // database that is in use.
    ASSERT_TRUE(tidelo::test::PgCluster::shared().execute(s("DROP DATABASE ") + name + s(" WITH (FORCE)")))
        << tidelo::test::PgCluster::shared().reason().toStdString();
    const Answer down = call(url(), "GET", s("/health"));
    EXPECT_EQ(down.status, 503);
    EXPECT_EQ(down.json()["status"], "unavailable");
    // The counter is still there, and by the next check no longer 0. The metrics page itself has
    // to keep working without the database, as it is most needed then.
    EXPECT_TRUE(QString::fromUtf8(call(url(), "GET", s("/metrics")).body).contains(s("tidelo_database_errors_total ")));
    EXPECT_FALSE(QString::fromUtf8(call(url(), "GET", s("/metrics")).body).contains(s("tidelo_database_errors_total 0\n")));
}

// Runs each TEST_P above twice, once per storage. Using the parameter as the name gives results
// that end in /Sqlite or /Postgres instead of a number.
INSTANTIATE_TEST_SUITE_P(Storage, ServerTest, ::testing::Values("Sqlite", "Postgres"),
                         [](const auto& info) { return std::string(info.param); });

// Restarts the database under a running server, which kills the connections it holds. The restart
// concerns the whole shared cluster, but the other tests have their own databases and run before
// or after this one.
TEST(PostgresServer, KeepsServingAcrossADatabaseRestart) {
    tidelo::test::PgCluster& pg = tidelo::test::PgCluster::shared();
    if (!pg.available()) GTEST_SKIP() << pg.reason().toStdString();
    QTemporaryDir data;
    ServerOptions options;
    options.dataDir = data.path();
    options.databaseUrl = pg.freshDatabase();
    options.port = 0;
    options.log = [](const QString&) {};
    Server server(options);
    ASSERT_TRUE(server.start().isEmpty());
    // Signed in before the restart, so the server has already used its connections when they
    // break.
    Device a(server.baseUrl());
    ASSERT_TRUE(pg.restart()) << pg.reason().toStdString();
    // The first call after the restart already has to succeed: the app should not see an error
    // just because an old connection died.
    EXPECT_EQ(text(await(a.api().getFriendCode()), "friendCode").size(), 6);
    EXPECT_EQ(await(a.api().getDrinkLogs(s("2026-03-01"), s("2026-03-31"), 480))["totalMl"], 0);
}

// ------------------------------------------------------------------------------------------------
// The program itself, with two `tidelo` installs pointed at it.

quint16 freePort() {
    // The system picks the port, and it is free again when the probe goes out of scope. The
    // separate programs need the number in advance, as it is written into their settings and into
    // those of their clients.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Two `tidelo` installs pointed at one server, with a keychain for their sessions.
struct Installs {
    // The address is stored in each install before any command that talks to the server.
    explicit Installs(const QString& url) {
        for (const QTemporaryDir* dir : {&a, &b})
            tidelo::test::runTideloOk(dir->path(), {QStringLiteral("config"), QStringLiteral("backend_base_url"), url});
    }
    tidelo::test::KeychainBus bus;
    // Copies the bus address, so the bus has to be declared first: members are initialised in the
    // order of their declaration.
    tidelo::test::CliRunOptions withKeychain{.bus = bus.address};
    QTemporaryDir a, b;
};

// Runs the real programs from outside, as two people on two machines would. The checks read what
// the commands print and what the server logs.
TEST(ServerProgram, TwoInstallsAddEachOtherAndSeeEachOthersDrinks) {
    QTemporaryDir data;
    const quint16 port = freePort();
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(s(TIDELO_SERVER_BINARY),
                 {s("--data"), data.path(), s("--listen"), QStringLiteral("127.0.0.1:%1").arg(port)});
    QByteArray output;
    // Waits for the server to say that it is listening, up to 300 times 100 ms. What is read is
    // kept, since the log is searched again at the end.
    for (int i = 0; i < 300 && !output.contains("listening"); ++i) {
        server.waitForReadyRead(100);
        output += server.readAll();
    }
    ASSERT_TRUE(output.contains("listening on http://127.0.0.1:")) << output.toStdString();
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(port);

    // Comes after the start has been checked, so a machine without the keyring still tests that
    // the program starts and listens.
    if (QStandardPaths::findExecutable(s("gnome-keyring-daemon")).isEmpty())
        GTEST_SKIP() << "no gnome-keyring-daemon (a drink goes up only from a signed-in install)";
    Installs installs(url);
    ASSERT_FALSE(installs.bus.address.isEmpty());
    const tidelo::test::CliRunOptions& withKeychain = installs.withKeychain;
    const QTemporaryDir& a = installs.a;
    const QTemporaryDir& b = installs.b;
    tidelo::test::runTideloOk(a.path(), {s("login")}, withKeychain);
    EXPECT_TRUE(tidelo::test::runTideloOk(a.path(), {s("drink"), s("300")}, withKeychain)
                    .out.startsWith(s("今日已喝 300ml")));
    // Run without the keychain, so the command finds no stored session. It still has to arrive at
    // the account that recorded the drink, since B sees the 300 ml under this code.
    const QString codeA = tidelo::test::runTideloOk(a.path(), {s("contacts"), s("code")}).out.trimmed();
    ASSERT_EQ(codeA.size(), 6);
    tidelo::test::runTideloOk(b.path(), {s("contacts"), s("add"), codeA, s("--name"), s("阿A"), s("--family")});
    const QString codeB = tidelo::test::runTideloOk(b.path(), {s("contacts"), s("code")}).out.trimmed();
    tidelo::test::runTideloOk(a.path(), {s("contacts"), s("add"), codeB, s("--name"), s("阿B")});

    const QStringList seenByB = tidelo::test::runTideloOk(b.path(), {s("contacts")}).out.split(u'\t');
    // The columns are separated by tabs, and the first is skipped. The 15% is 300 ml of a goal of
    // 2000 ml, the goal in effect when none was set.
    EXPECT_EQ(seenByB.mid(1, 3), (QStringList{s("阿A（家人）"), s("今日 ⚠ 仅喝了 300ml"), s("15%")}));
    const QStringList seenByA = tidelo::test::runTideloOk(a.path(), {s("contacts")}).out.split(u'\t');
    // B was added without --family and is listed as a friend. With no drink recorded the line has
    // its own words instead of an amount.
    EXPECT_EQ(seenByA.mid(1, 2), (QStringList{s("阿B（朋友）"), s("今日 ⚠ 还没开始喝")}));

    server.terminate();
    server.waitForFinished(10000);
    // The rest of the log can be read only after the program has ended, or the last lines might be
    // missing.
    output += server.readAll();
    EXPECT_TRUE(output.contains("POST /api/care/contacts -> 201")) << output.toStdString();
    EXPECT_FALSE(output.contains("v1.")) << "a token reached the log";
    EXPECT_FALSE(output.contains("r1.")) << "a token reached the log";
}

}  // namespace

namespace {

// The server program on a free port with a configuration file; waits for its first line.
struct ServerProcess {
    // Writes the settings into a folder of its own and waits until the program reports that it is
    // listening. If that does not happen within 30 seconds the constructor still returns, so a
    // test has to look at `output` before it goes on.
    explicit ServerProcess(const QString& configText, const QStringList& args = {}) {
        QFile file(QDir(dir.path()).filePath(QStringLiteral("server.conf")));
        file.open(QIODevice::WriteOnly);
        file.write(configText.toUtf8());
        file.close();
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QString::fromUtf8(TIDELO_SERVER_BINARY), QStringList{QStringLiteral("--config"), file.fileName()} + args);
        waitFor("listening on");
    }
    // Asks the program to end and gives it 15 seconds to finish its work. The kill after that
    // keeps a stuck server from outliving the test.
    ~ServerProcess() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(15000)) process.kill();
    }
    // Looks through everything printed since the start, not just what is new: a text that has
    // already appeared gives true at once. To wait for one more occurrence, raise `times`. All
    // that is read goes into `output`, so later checks miss nothing.
    bool waitFor(const char* text, int ms = 30000, qsizetype times = 1) {
        QElapsedTimer clock;
        clock.start();
        while (output.count(text) < times && clock.elapsed() < ms) {
            process.waitForReadyRead(100);
            output += process.readAll();
        }
        return output.count(text) >= times;
    }
    // Declared before the process and so deleted after it, as the settings file lies in here.
    QTemporaryDir dir;
    QProcess process;
    QByteArray output;
};

}  // namespace

TEST(ServerProgram, SigtermFinishesTheRequestInFlightThenExits) {
    QTemporaryDir data;
    const quint16 port = freePort();
    // The comment line and the quoted address also test the reading of the file. No sign-up mode
    // is given, so the one reported below is the default for a server on loopback.
    ServerProcess server(QStringLiteral("# test\ndata = %1\nlisten = \"127.0.0.1:%2\"\n").arg(data.path()).arg(port));
    ASSERT_TRUE(server.output.contains("registration: open")) << server.output.toStdString();

    // A sign-in whose body has not arrived yet when the stop comes.
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(slow.waitForConnected(5000));
    // Announces a body of two bytes and leaves them out, so the server has a request it cannot
    // finish yet.
    slow.write("POST /auth/device HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
               "Content-Length: 2\r\n\r\n");
    // The bytes have to be on their way before the stop, otherwise the server would have nothing
    // to wait for.
    ASSERT_TRUE(slow.waitForBytesWritten(5000));
    // Another request answered after it: the server has read the first one's head by then.
    EXPECT_EQ(call(QStringLiteral("http://127.0.0.1:%1").arg(port), "GET", s("/health")).status, 200);

    server.process.terminate();  // SIGTERM
    ASSERT_TRUE(server.waitFor("stopping:")) << server.output.toStdString();
    // The one request is the unfinished sign-in. The health check has been answered and no longer
    // counts.
    EXPECT_TRUE(server.output.contains("finishing 1 request(s) in flight")) << server.output.toStdString();
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    // The listening socket closes at the start of the stop, so a load balancer sends new requests
    // elsewhere while the old ones are finished.
    EXPECT_FALSE(late.waitForConnected(2000)) << "a new connection was accepted while stopping";

    // The missing two bytes complete the request, and the server has to answer it properly
    // although it is stopping.
    slow.write("{}");
    QByteArray answer;
    for (int i = 0; i < 100 && !answer.contains("accessToken"); ++i) {
        slow.waitForReadyRead(100);
        answer += slow.readAll();
    }
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("accessToken"));
    ASSERT_TRUE(server.process.waitForFinished(15000));
    // A program that did not handle SIGTERM would be ended by the signal and count as crashed. A
    // normal exit with code 0 shows that it stopped by itself.
    EXPECT_EQ(server.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.process.exitCode(), 0);
    server.output += server.process.readAll();
    EXPECT_TRUE(server.output.contains("stopped")) << server.output.toStdString();
}

// Gives the same setting from several sources with different values, so the result tells which one
// won.
TEST(ServerConfig, FlagsOverEnvironmentOverFileAndSecretsNeverFromFlags) {
    using tidelo::server::ServerConfig;
    QTemporaryDir dir;
    QFile secret(QDir(dir.path()).filePath(s("pg-password")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    // Ends in a newline, as files written with an editor do. The password expected below has none,
    // so it has to be cut off.
    secret.write("from-file-of-its-own\n");
    secret.close();

    QMap<QString, QString> file;
    // An empty result means that the file was understood. The sample mixes names with dashes and
    // with underscores, a quoted value, an indented comment and an empty line end, all of which
    // have to be accepted.
    ASSERT_EQ(ServerConfig::parseFile(s("data = /srv/tidelo\n"
                                        "listen = 127.0.0.1:4000\n"
                                        "requests-per-minute = 10\n"
                                        "registration = closed\n"
                                        "ai_model = \"from-file\"\n"
                                        "database_password_file = ") +
                                          secret.fileName() + s("\n  # a comment\n"),
                                      &file),
              QString());
    // In the environment a setting has the prefix TIDELO_SERVER_ and capital letters. The model
    // and the request limit are also in the file, with other values.
    QProcessEnvironment env;
    env.insert(s("TIDELO_SERVER_REQUESTS_PER_MINUTE"), s("20"));
    env.insert(s("TIDELO_SERVER_AI_MODEL"), s("from-env"));
    env.insert(s("TIDELO_SERVER_AI_KEY"), s("sk-env"));
    env.insert(s("TIDELO_SERVER_TRUSTED_PROXY"), s("127.0.0.1,10.0.0.0/8"));
    // The key is given as a flag on purpose. Other users of a machine can see the command line of
    // a running program, so the value has to be ignored in favour of the one from the environment.
    const QMap<QString, QString> flags{{s("ai_model"), s("from-flag")}, {s("ai_key"), s("sk-flag")}};

    ServerOptions o;
    ASSERT_EQ(ServerConfig::resolve(file, env, flags, &o), QString());
    struct Case {
        const char* what;
        QString got;
        QString expected;
    };
    // The model is named in all three sources and the flag wins. The request limit is 10 in the
    // file and 20 in the environment, so 20 holds. The access token's lifetime appears nowhere and
    // keeps its default.
    for (const Case& c : std::vector<Case>{
             {"data from the file", o.dataDir, s("/srv/tidelo")},
             {"port from the file", QString::number(o.port), s("4000")},
             {"the environment over the file", QString::number(o.requestsPerMinute), s("20")},
             {"a flag over both", o.aiModel, s("from-flag")},
             {"a secret from the environment, not a flag", o.aiKey, s("sk-env")},
             {"a secret from its own file", o.databasePassword, s("from-file-of-its-own")},
             {"a list", o.trustedProxies.join(u'|'), s("127.0.0.1|10.0.0.0/8")},
             {"a default", QString::number(o.accessTokenSeconds), s("3600")},
         })
        EXPECT_EQ(c.got, c.expected) << c.what;
    EXPECT_EQ(o.registration, tidelo::server::Registration::closed);

    // Mistakes are named, not skipped.
    QMap<QString, QString> ignored;
    // The message repeats the misspelt name, so the line can be found. Skipping it would leave the
    // server on a default without anyone noticing.
    EXPECT_TRUE(ServerConfig::parseFile(s("data = /x\nlisen = 1\n"), &ignored).contains(s("lisen")));
    // A line without an equals sign has no name to report, so the message gives its number.
    EXPECT_TRUE(ServerConfig::parseFile(s("data /x\n"), &ignored).contains(s("第 1 行")));
    ServerOptions bad;
    EXPECT_FALSE(ServerConfig::resolve({{s("data"), s("/x")}, {s("registration"), s("sometimes")}}, {}, {}, &bad).isEmpty());
    // The data folder has no default, so a configuration without it is an error of its own.
    EXPECT_FALSE(ServerConfig::resolve({}, {}, {}, &bad).isEmpty());  // no data folder

    // Without a mode, a server reachable beyond this machine asks for invitations.
    using tidelo::server::Registration;
    for (const auto& [host, mode] : std::vector<std::pair<const char*, Registration>>{
             {"127.0.0.1", Registration::open},
             {"localhost", Registration::open},
             {"::1", Registration::open},
             {"0.0.0.0", Registration::invite},
             {"::", Registration::invite},
             {"192.168.1.10", Registration::invite},
         })
        EXPECT_EQ(tidelo::server::defaultRegistrationFor(s(host)), mode) << host;
}

// Two server processes on one PostgreSQL database behind a real load balancer (haproxy, on
// loopback): two installs sign in, sync and add each other through it while one server is
// stopped and started again.
TEST(ServerProgram, TwoInstancesBehindALoadBalancer) {
    tidelo::test::PgCluster& pg = tidelo::test::PgCluster::shared();
    if (!pg.available()) GTEST_SKIP() << pg.reason().toStdString();
    // The folders are given because sbin is often not on an ordinary user's search path.
    const QString haproxy = QStandardPaths::findExecutable(s("haproxy"), {s("/usr/sbin"), s("/usr/bin")});
    if (haproxy.isEmpty()) GTEST_SKIP() << "no haproxy (scripts/deps installs it)";
    const QString database = pg.freshDatabase();
    ASSERT_FALSE(database.isEmpty()) << pg.reason().toStdString();

    QTemporaryDir dataA, dataB;
    const quint16 portA = freePort();
    const quint16 portB = freePort();
    // Both servers use the same database. The balancer connects from loopback and is declared as
    // the proxy, so that the client address it forwards is believed.
    const auto config = [&](const QTemporaryDir& data, quint16 port) {
        return QStringLiteral("data = %1\nlisten = 127.0.0.1:%2\ndatabase = %3\ntrusted_proxy = 127.0.0.1\n")
            .arg(data.path())
            .arg(port)
            .arg(database);
    };
    // Has to be up before the second one is started: it creates the secret that is then copied.
    // With a secret of its own, the second server would refuse the tokens of the first.
    auto first = std::make_unique<ServerProcess>(config(dataA, portA));
    ASSERT_TRUE(first->output.contains("listening")) << first->output.toStdString();
    // One signing secret for both, so a token from one is good at the other.
    ASSERT_TRUE(QFile::copy(QDir(dataA.path()).filePath(s("server-secret")), QDir(dataB.path()).filePath(s("server-secret"))));
    auto second = std::make_unique<ServerProcess>(config(dataB, portB));
    ASSERT_TRUE(second->output.contains("listening")) << second->output.toStdString();

    QTemporaryDir balancerDir;
    const quint16 front = freePort();
    QFile cfg(QDir(balancerDir.path()).filePath(s("haproxy.cfg")));
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    // Round robin sends requests to the two servers in turn. One failed check takes a server out
    // and one good check brings it back, five times a second. The retries with redispatch hand a
    // request that cannot connect to the other server, which covers the moment before a check has
    // noticed the loss.
    cfg.write(QStringLiteral("global\n  maxconn 256\n"
                             "defaults\n  mode http\n  timeout connect 2s\n  timeout client 30s\n  timeout server 30s\n"
                             "  retries 3\n  option redispatch\n"
                             "frontend tidelo\n  bind 127.0.0.1:%1\n  option forwardfor\n"
                             "  stick-table type ip size 100k expire 60s store http_req_rate(60s)\n"
                             "  http-request track-sc0 src\n"
                             "  http-request deny deny_status 429 if { sc_http_req_rate(0) gt 6000 }\n"
                             "  default_backend servers\n"
                             "backend servers\n  balance roundrobin\n  option httpchk GET /health\n"
                             "  default-server inter 200ms fall 1 rise 1\n"
                             "  server a 127.0.0.1:%2 check\n  server b 127.0.0.1:%3 check\n")
                  .arg(front)
                  .arg(portA)
                  .arg(portB)
                  .toUtf8());
    cfg.close();
    QProcess balancer;
    balancer.setProcessChannelMode(QProcess::MergedChannels);
    // The -db flag keeps haproxy in the foreground, so that the QProcess can end it later.
    balancer.start(haproxy, {s("-db"), s("-f"), cfg.fileName()});
    ASSERT_TRUE(balancer.waitForStarted(5000));
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(front);
    int health = 0;
    // The balancer may be listening before its first checks have found a server, so an early
    // answer other than 200 is not yet a failure.
    for (int i = 0; i < 100 && health != 200; ++i) {
        health = call(url, "GET", s("/health")).status;
        if (health != 200) tidelo::test::spin(50ms);
    }
    ASSERT_EQ(health, 200) << balancer.readAll().toStdString();

    Device a(url);
    Device b(url);
    // The real time, not the fixture's: these servers are separate programs that run on the system
    // clock.
    await(a.api().createDrinkLog(400, s("💧"), s("白水"), QDateTime::currentDateTime()));
    const QString idA =
        text(await(b.api().lookupFriendCode(text(await(a.api().getFriendCode()), "friendCode"))), "userId");
    await(b.api().createCareContact(idA, s("阿A")));
    EXPECT_EQ(await(b.api().getCareContacts())[0]["todayMl"], 400);

    // One server goes; everything keeps working through the other.
    first->process.terminate();
    // Waits for the end, so that the following requests really meet a missing server and not one
    // still stopping.
    ASSERT_TRUE(first->process.waitForFinished(15000));
    for (int i = 0; i < 4; ++i)
        await(a.api().createDrinkLog(100, s("💧"), s("白水"), QDateTime::currentDateTime()));
    const QString idB =
        text(await(a.api().lookupFriendCode(text(await(b.api().getFriendCode()), "friendCode"))), "userId");
    await(a.api().createCareContact(idB, s("阿B")));
    // The 400 ml from before and four drinks of 100 ml. A lost upload would make it less, one
    // stored twice more.
    EXPECT_EQ(await(b.api().getCareContacts())[0]["todayMl"], 800);
    EXPECT_EQ(await(a.api().getCareContacts())[0]["contactId"], idB.toStdString());

    // It comes back and the other goes: a new install signs in and the old ones still work.
    first = std::make_unique<ServerProcess>(config(dataA, portA));
    ASSERT_TRUE(first->output.contains("listening")) << first->output.toStdString();
    // In the rotation again once the balancer's health check has passed there (twice, so the
    // balancer has surely read the first answer).
    ASSERT_TRUE(first->waitFor("GET /health -> 200", 30000, 2)) << first->output.toStdString();
    // Only now, after the first server is in use again. Stopping this one earlier could leave the
    // balancer with no server at all.
    second->process.terminate();
    ASSERT_TRUE(second->process.waitForFinished(15000));
    // A new account is made through the server that came back, which needs both its database
    // connection and its secret to be in order.
    Device c(url);
    EXPECT_TRUE(c.api().isSignedIn());
    // The older install's token and data hold after each of the servers has been away once.
    EXPECT_EQ(await(b.api().getCareContacts())[0]["todayMl"], 800);
    // The one still running served the last requests, each logged with the client's address.
    EXPECT_TRUE(first->waitFor("127.0.0.1 GET /api/care/contacts -> 200")) << first->output.toStdString();

    balancer.terminate();
    balancer.waitForFinished(5000);
    first->process.terminate();
    first->process.waitForFinished(15000);
}

// Closed sign-up end to end with the programs themselves: the admin makes an invitation, an
// install without it is refused and told what to do, with it signs in; two installs add each
// other, and one removal ends the contact on both.
TEST(ServerProgram, InvitedInstallsJoinAndEndAContact) {
    if (QStandardPaths::findExecutable(s("gnome-keyring-daemon")).isEmpty())
        GTEST_SKIP() << "no gnome-keyring-daemon (a session is kept only in a keychain)";
    QTemporaryDir data;
    const quint16 port = freePort();
    ServerProcess server(QStringLiteral("data = %1\nlisten = 127.0.0.1:%2\nregistration = invite\n").arg(data.path()).arg(port));
    ASSERT_TRUE(server.output.contains("registration: invite")) << server.output.toStdString();
    // Asks the server program itself for an invitation, on the data folder of the running server.
    // The standard output holds the code alone, so trimming it is enough. Each call makes a new
    // one, as a code works once.
    const auto invite = [&] {
        QProcess admin;
        admin.start(s(TIDELO_SERVER_BINARY), {s("--data"), data.path(), s("admin"), s("invite"), s("--days"), s("1")});
        admin.waitForFinished(30000);
        return QString::fromUtf8(admin.readAllStandardOutput()).trimmed();
    };
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(port);
    Installs installs(url);
    ASSERT_FALSE(installs.bus.address.isEmpty());
    const tidelo::test::CliRunOptions& withKeychain = installs.withKeychain;
    const QTemporaryDir& a = installs.a;
    const QTemporaryDir& b = installs.b;
    // The variant that does not insist on success, since this login is meant to fail.
    const tidelo::test::CliRun refused = tidelo::test::runTidelo(a.path(), {s("login")}, withKeychain);
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_TRUE(refused.err.contains(s("此服务器需要邀请码才能注册"))) << refused.err.toStdString();
    // The message also has to show the command that helps, not only the reason.
    EXPECT_TRUE(refused.err.contains(s("tidelo login --invite"))) << refused.err.toStdString();
    EXPECT_TRUE(tidelo::test::runTideloOk(a.path(), {s("login"), s("--invite"), invite()}, withKeychain)
                    .out.contains(s("已登录")));
    tidelo::test::runTideloOk(b.path(), {s("login"), s("--invite"), invite()}, withKeychain);

    const QString codeA = tidelo::test::runTideloOk(a.path(), {s("contacts"), s("code")}, withKeychain).out.trimmed();
    tidelo::test::runTideloOk(b.path(), {s("contacts"), s("add"), codeA, s("--name"), s("阿A")}, withKeychain);
    const QString codeB = tidelo::test::runTideloOk(b.path(), {s("contacts"), s("code")}, withKeychain).out.trimmed();
    tidelo::test::runTideloOk(a.path(), {s("contacts"), s("add"), codeB, s("--name"), s("阿B")}, withKeychain);
    // The list has one contact and so one line, which can be split into its five columns directly.
    const QStringList row = tidelo::test::runTideloOk(a.path(), {s("contacts")}, withKeychain).out.trimmed().split(u'\t');
    ASSERT_EQ(row.size(), 5);

    // An id that is not in the list is an error here and must leave the existing contact alone.
    EXPECT_EQ(tidelo::test::runTidelo(a.path(), {s("contacts"), s("remove"), s("u_nobody")}, withKeychain).exitCode, 1);
    // The fifth column is the contact's id, the form in which remove takes it.
    EXPECT_TRUE(tidelo::test::runTideloOk(a.path(), {s("contacts"), s("remove"), row[4]}, withKeychain)
                    .out.startsWith(s("已删除 阿B（朋友）")));
    EXPECT_TRUE(tidelo::test::runTideloOk(a.path(), {s("contacts")}, withKeychain).out.trimmed().isEmpty());
    // B has removed nothing. The list is empty because A's removal ended the contact on both
    // sides.
    EXPECT_TRUE(tidelo::test::runTideloOk(b.path(), {s("contacts")}, withKeychain).out.trimmed().isEmpty());
}

// HTTPS straight from the server with a certificate and key of its own (a client that trusts that
// certificate gets its answers; plain HTTP on the same port gets none).
TEST(ServerTls, AnswersOverHttpsWithTheGivenCertificate) {
    const QString openssl = QStandardPaths::findExecutable(s("openssl"));
    if (openssl.isEmpty()) GTEST_SKIP() << "no openssl to make a test certificate";
    QTemporaryDir dir;
    const QString cert = QDir(dir.path()).filePath(s("cert.pem"));
    const QString key = QDir(dir.path()).filePath(s("key.pem"));
    QProcess make;
    // The client connects by IP address, so that address has to be in the certificate's
    // subjectAltName or the check of the host name fails. With -nodes the key has no passphrase,
    // which the server would have no way to ask for.
    make.start(openssl, {s("req"), s("-x509"), s("-newkey"), s("rsa:2048"), s("-nodes"), s("-days"), s("1"), s("-subj"),
                         s("/CN=127.0.0.1"), s("-addext"), s("subjectAltName=IP:127.0.0.1"), s("-keyout"), key, s("-out"), cert});
    ASSERT_TRUE(make.waitForFinished(60000) && make.exitCode() == 0) << make.readAllStandardError().toStdString();

    ServerOptions options;
    options.dataDir = QDir(dir.path()).filePath(s("data"));
    options.port = 0;
    options.tlsCertFile = cert;
    options.tlsKeyFile = key;
    options.log = [](const QString&) {};
    Server server(options);
    ASSERT_EQ(server.start(), QString());
    // The scheme follows from the certificate and key being set; there is no separate switch in
    // the options.
    ASSERT_TRUE(server.baseUrl().startsWith(s("https://127.0.0.1:")));

    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(server.baseUrl() + s("/health"))};
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The certificate is self-signed and unknown to the system, so this request alone is told to
    // trust it. The other checks of the connection stay on.
    tls.setCaCertificates(QSslCertificate::fromPath(cert));
    request.setSslConfiguration(tls);
    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20s, &loop, &QEventLoop::quit);
    loop.exec();
    // Also covers the handshake: a certificate that did not match the address would be reported
    // here before any status came.
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    reply->deleteLater();

    QString plain = server.baseUrl();
    plain.replace(s("https://"), s("http://"));
    // The same port without TLS. The server must not fall back to an unencrypted answer.
    EXPECT_NE(call(plain, "GET", s("/health")).status, 200);

    // A certificate without its key has to stop the start with a message naming the missing flag,
    // and not end in a server on plain HTTP.
    ServerOptions halfTls = options;
    halfTls.tlsKeyFile.clear();
    EXPECT_TRUE(Server(halfTls).start().contains(s("--tls-key")));
}

// Eight commands of one install at once, right after its access token expired: one renews, the
// others wait for it and use what it stored. The install stays signed in (no device sign-in, no
// refused renewal) and the server holds each drink once.
TEST(ServerProgram, ParallelCommandsAcrossAnExpiredTokenStaySignedInAndSendEachDrinkOnce) {
    if (QStandardPaths::findExecutable(s("gnome-keyring-daemon")).isEmpty())
        GTEST_SKIP() << "no gnome-keyring-daemon (the commands share their tokens through the keychain)";
    QTemporaryDir data;
    const quint16 port = freePort();
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    // Two seconds make the access token expire within the test. Later commands may have to renew
    // again, which the checks at the end allow for.
    server.start(s(TIDELO_SERVER_BINARY), {s("--data"), data.path(), s("--listen"),
                                           QStringLiteral("127.0.0.1:%1").arg(port), s("--access-token-seconds"), s("2")});
    QByteArray output;
    for (int i = 0; i < 300 && !output.contains("listening"); ++i) {
        server.waitForReadyRead(100);
        output += server.readAll();
    }
    ASSERT_TRUE(output.contains("listening on http://127.0.0.1:")) << output.toStdString();
    tidelo::test::KeychainBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    const tidelo::test::CliRunOptions withKeychain{.bus = bus.address};
    QTemporaryDir install;
    tidelo::test::runTideloOk(install.path(), {s("config"), s("backend_base_url"), QStringLiteral("http://127.0.0.1:%1").arg(port)});
    tidelo::test::runTideloOk(install.path(), {s("login")}, withKeychain);
    // The token lives two seconds (whole seconds on the server's clock).
    const qint64 expired = QDateTime::currentMSecsSinceEpoch() + 3000;
    while (QDateTime::currentMSecsSinceEpoch() < expired) tidelo::test::spin(50ms);

    // All eight are started before the first is waited for, so that they find the expired token at
    // about the same time.
    std::vector<std::unique_ptr<QProcess>> drinks;
    for (int i = 0; i < 8; ++i)
        drinks.push_back(tidelo::test::startTidelo(install.path(), {s("drink"), s("100")}, withKeychain));
    for (auto& drink : drinks) {
        // Waits in small steps and collects the server's output meanwhile, up to 600 times 50 ms
        // per command.
        for (int i = 0; i < 600 && drink->state() != QProcess::NotRunning; ++i) {
            tidelo::test::spin(50ms);
            output += server.readAll();
        }
        ASSERT_EQ(drink->state(), QProcess::NotRunning);
        EXPECT_EQ(drink->exitCode(), 0) << drink->readAllStandardError().toStdString();
    }
    // Whatever a command left for later goes with the next sync, which needs no new sign-in either.
    tidelo::test::runTideloOk(install.path(), {s("sync")}, withKeychain);
    server.terminate();
    server.waitForFinished(10000);
    output += server.readAll();
    const QString log = QString::fromUtf8(output);
    // The one sign-in is the login above. A second would mean that a command had given up the
    // session and started over.
    EXPECT_EQ(log.count(s("POST /auth/device -> 200")), 1) << log.toStdString();
    // A refused renewal would come from a command that sent a refresh token another one had
    // already spent.
    EXPECT_EQ(log.count(s("POST /auth/refresh -> 401")), 0) << log.toStdString();
    // At least one and not exactly one: on a slow machine the renewed token can expire again
    // before the last command is done.
    EXPECT_GE(log.count(s("POST /auth/refresh -> 200")), 1);

    int rows = -1;
    int identities = -1;
    {
        // Reads the database file directly after the server has ended. The block makes sure that
        // the query and the handle are gone before the connection is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(s("QSQLITE"), s("parallel-check"));
        db.setDatabaseName(QDir(data.path()).filePath(s("tidelo-server.db")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // The two counts answer two questions. Eight rows mean that no drink was lost or stored
        // twice; eight different ids mean that commands running at once did not give two drinks
        // the same one.
        ASSERT_TRUE(q.exec(s("SELECT COUNT(*), COUNT(DISTINCT local_id) FROM drink_logs")) && q.next());
        rows = q.value(0).toInt();
        identities = q.value(1).toInt();
    }
    QSqlDatabase::removeDatabase(s("parallel-check"));
    EXPECT_EQ(rows, 8);
    EXPECT_EQ(identities, 8);
}

// A nudge sent from one install's command line reaches the other person's desktop app, which
// runs at login without a window: it fetches the nudge at start and shows it as a notification.
TEST(ServerProgram, ANudgeArrivesAsANotificationInTheOtherApp) {
    if (QStandardPaths::findExecutable(s("gnome-keyring-daemon")).isEmpty())
        GTEST_SKIP() << "no gnome-keyring-daemon (a session is kept only in a keychain)";
    tidelo::test::PrivateSessionBus bus;
    if (!bus.start()) GTEST_SKIP() << "dbus-daemon could not be started";
    tidelo::test::FakeNotificationServer notifications(bus);
    ASSERT_TRUE(notifications.start());
    // One bus for the keychain and the notifications, as in a desktop session.
    QTemporaryDir keyrings;
    QProcess keyring;
    QProcessEnvironment keyringEnv = QProcessEnvironment::systemEnvironment();
    // A folder of its own keeps the test away from the keyrings of the person running it.
    keyringEnv.insert(s("XDG_DATA_HOME"), keyrings.path());
    keyringEnv.insert(s("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    keyring.setProcessEnvironment(keyringEnv);
    keyring.start(s("gnome-keyring-daemon"), {s("--foreground"), s("--unlock"), s("--components=secrets")});
    ASSERT_TRUE(keyring.waitForStarted(10000));
    // With --unlock the daemon reads the password from its standard input up to the end, so the
    // channel has to be closed after writing.
    keyring.write("pw");
    keyring.closeWriteChannel();
    // A guard rather than a call at the end, since a failed ASSERT leaves the function early and
    // would leave the daemon running.
    const auto stopKeyring = qScopeGuard([&] {
        keyring.kill();
        keyring.waitForFinished(5000);
    });

    QTemporaryDir data;
    const quint16 port = freePort();
    ServerProcess server(QStringLiteral("data = %1\nlisten = 127.0.0.1:%2\n").arg(data.path()).arg(port));
    const QString url = QStringLiteral("http://127.0.0.1:%1").arg(port);
    // The same bus for the commands and the app, so both find the one keychain and their notices
    // go to the same fake server.
    const tidelo::test::CliRunOptions onBus{.bus = bus.address()};
    QTemporaryDir mum, child;
    for (const QTemporaryDir* dir : {&mum, &child}) {
        tidelo::test::runTideloOk(dir->path(), {s("config"), s("backend_base_url"), url});
        // The login of the child's install is what the app uses later: it runs on the same data
        // folder and finds the session in the keychain.
        tidelo::test::runTideloOk(dir->path(), {s("login")}, onBus);
    }
    const QString codeMum = tidelo::test::runTideloOk(mum.path(), {s("contacts"), s("code")}, onBus).out.trimmed();
    tidelo::test::runTideloOk(child.path(), {s("contacts"), s("add"), codeMum, s("--name"), s("妈妈")}, onBus);
    const QString codeChild = tidelo::test::runTideloOk(child.path(), {s("contacts"), s("code")}, onBus).out.trimmed();
    tidelo::test::runTideloOk(mum.path(), {s("contacts"), s("add"), codeChild, s("--name"), s("孩子")}, onBus);

    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Inherited from the surroundings, it could compete with the --data-dir given below.
    env.remove(s("TIDELO_DATA_DIR"));
    env.insert(s("TZ"), s("Asia/Shanghai"));
    // Lets the Qt program run on a machine without a display.
    env.insert(s("QT_QPA_PLATFORM"), s("offscreen"));
    env.insert(s("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    // Its once-a-minute look, sooner.
    env.insert(s("TIDELO_NUDGE_POLL_MS"), s("300"));
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(s(TIDELO_BINARY), {s("--data-dir"), child.path(), s("--background")});
    ASSERT_TRUE(app.waitForStarted(10000));
    // Declared after the keyring's guard and so run before it: the app ends while its keychain is
    // still there.
    const auto stopApp = qScopeGuard([&] {
        app.terminate();
        if (!app.waitForFinished(10000)) app.kill();
    });
    // It looked at start and found nothing; the nudge sent now comes with a later look.
    ASSERT_TRUE(server.waitFor("GET /api/care/nudges -> 200")) << server.output.toStdString();
    tidelo::test::runTideloOk(mum.path(), {s("care"), s("记得喝水"), s("--to"), s("孩子")}, onBus);
    // The first is the sender's own notice, from her command.
    ASSERT_TRUE(notifications.waitFor(2, 30s)) << app.readAll().toStdString();
    // The two are told apart by their order. The sender's command has shown its own notice before
    // the app fetches anything new, or shortly after sending.
    EXPECT_EQ(notifications.received()[0].body, s("已向孩子发送关怀：记得喝水"));
    // The name is the one the child's install gave her when adding the contact.
    EXPECT_EQ(notifications.received()[1].body, s("妈妈提醒你喝水：记得喝水"));
    // The sender's list says it arrived.
    EXPECT_TRUE(tidelo::test::runTideloOk(mum.path(), {s("contacts"), s("--json")}, onBus).out.contains(s("nudgeDeliveredAt")));
    // Showing the notification must not end the app: without a window it has to go on running for
    // the next one.
    EXPECT_EQ(app.state(), QProcess::Running) << app.readAll().toStdString();
}
