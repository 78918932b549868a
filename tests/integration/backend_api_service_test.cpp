/*
 * Exercises BackendApiService end to end over HTTP against a local FakeBackend, then checks the
 * table that turns errors into user messages. A typical test signs in, breaks something on the
 * backend (expired access tokens, revoked refresh tokens, a canned answer, a stopped server),
 * makes one call and compares three views of the outcome: the requests the backend recorded, the
 * tokens in the secure store and the captured log. The recovery path under test runs from a 401 to
 * a renewal with the refresh token, then to a device sign-in if the renewal is refused, then to
 * one repeat of the request. The backend's request list is cleared after sign-in, so request
 * counts in those tests cover just the step being examined.
 */
#include "services/backend_api_service.h"

#include <gtest/gtest.h>

#include <QCoroAsyncGenerator>
#include <QEventLoop>
#include <QTimer>

#include "storage/preference_store.h"
#include "storage/secure_store.h"
#include "support/coro.h"
#include "support/fake_backend.h"
#include "support/temp_core.h"
#include "utils/backend_api_error_message.h"
#include "utils/log.h"

using namespace std::chrono_literals;
using tidelo::BackendApiService;
using tidelo::BackendFormatError;
using tidelo::HttpError;
using tidelo::test::FakeBackend;
using Json = nlohmann::ordered_json;

namespace {

class BackendApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before a test calls init(), so that the service talks to the fake. With the
        // preference missing it falls back to the address compiled in as TIDELO_BACKEND_URL, as
        // the reset test shows.
        core.core->prefs().setString(QStringLiteral("backend_base_url"), backend.baseUrl());
    }

    BackendApiService& api() { return core.core->backendApi(); }
    // Reads the store directly, past the service's in-memory copy, so a test can tell what was
    // persisted from what is merely remembered. An absent key gives nullopt.
    std::optional<QString> secret(const char* key) {
        return tidelo::test::await(core.secure->read(QString::fromLatin1(key)));
    }
    // Leaves a signed-in session and an empty request list. Without the clearing, the sign-in's
    // own POST to /auth/device would be included in the counts the tests make afterwards.
    void signIn() {
        tidelo::test::await(api().init());
        tidelo::test::await(api().ensureAuthenticated());
        backend.clearRequests();
    }

    // Members are destroyed in reverse order: the core goes first, while the backend it talks to
    // and the log capture still exist. Keep core last.
    tidelo::log::Capture logs;
    FakeBackend backend;
    tidelo::test::TempCore core;
};

template <typename T>
HttpError expectHttpError(QCoro::Task<T> task) {
    // The exception is returned by value so the test can look at its status and kind afterwards. A
    // task that succeeds records a failure and yields a placeholder error, which lets the caller's
    // remaining checks run. Exceptions of other types pass through and fail the test by
    // themselves.
    try {
        tidelo::test::await(std::move(task));
    } catch (const HttpError& e) {
        return e;
    }
    ADD_FAILURE() << "no HttpError";
    return HttpError(HttpError::Kind::unknown, {}, {});
}

}  // namespace

TEST_F(BackendApiTest, FirstStartSignsInByDeviceAndKeepsTokensOnlyInTheSecureStore) {
    tidelo::test::await(api().init());
    EXPECT_FALSE(api().isSignedIn());
    EXPECT_TRUE(logs.contains(QStringLiteral("from preference backend_base_url")));
    tidelo::test::await(api().ensureAuthenticated());

    ASSERT_EQ(backend.requests().size(), 1) << "no probe without a token: straight to the device sign-in";
    const auto& login = backend.requests()[0];
    EXPECT_EQ(login.path, QStringLiteral("/auth/device"));
    // The offset is in minutes east of UTC: 480 / 60 = 8 hours, the Shanghai zone.
    EXPECT_EQ(login.json(), (Json{{"tzOffset", 480}})) << "no device id yet; the zone is where the day is";
    EXPECT_EQ(login.header("Content-Type"), "application/json");

    ASSERT_TRUE(api().isSignedIn());
    EXPECT_EQ(*api().accessToken(), backend.lastAccessToken());
    EXPECT_EQ(secret("backend_access_token"), backend.lastAccessToken());
    EXPECT_EQ(secret("backend_refresh_token"), backend.lastRefreshToken());
    auto& prefs = core.core->prefs();
    // The device id lives in the plain preferences, unlike the tokens. It has to outlast the
    // session, because a later device sign-in presents it to get the same user back.
    EXPECT_EQ(prefs.getString(QStringLiteral("backend_device_id")), backend.soleDeviceUser()->deviceId);
    EXPECT_FALSE(prefs.contains(QStringLiteral("backend_access_token")));
    EXPECT_FALSE(prefs.contains(QStringLiteral("backend_refresh_token")));
    EXPECT_TRUE(logs.contains(QStringLiteral("BackendApiService: deviceLogin OK (new=true)")));

    // A restart finds the session again without signing in anew.
    core.restart();
    tidelo::test::await(core.core->backendApi().init());
    EXPECT_TRUE(core.core->backendApi().isSignedIn());
    tidelo::test::await(core.core->backendApi().ensureAuthenticated());
    // The list was not cleared in this test, so this one request is the sign-in from before the
    // restart. A second would mean that the stored session was not found.
    EXPECT_EQ(backend.count("POST", QStringLiteral("/auth/device")), 1);
    EXPECT_EQ(backend.requests().last().header("Authorization"),
              "Bearer " + backend.lastAccessToken().toUtf8());
}

TEST_F(BackendApiTest, ExpiredAccessTokenIsRenewedOnceAndTheProbeRepeated) {
    signIn();
    // Copied before the renewal, to show below both that this token was sent and that it is still
    // the stored one afterwards.
    const QString oldRefresh = backend.lastRefreshToken();
    backend.expireAccessTokens();

    tidelo::test::await(api().ensureAuthenticated());

    EXPECT_EQ(backend.count("POST", QStringLiteral("/auth/refresh")), 1);
    EXPECT_EQ(backend.count("POST", QStringLiteral("/auth/device")), 0);
    // The first probe meets the 401 and the second follows the renewal, so only the second can
    // carry the new access token.
    const auto probes = backend.requestsTo("GET", QStringLiteral("/api/profile"));
    ASSERT_EQ(probes.size(), 2);
    EXPECT_EQ(probes[1].header("Authorization"), "Bearer " + backend.lastAccessToken().toUtf8());
    EXPECT_EQ(backend.requestsTo("POST", QStringLiteral("/auth/refresh"))[0].json(),
              (Json{{"refreshToken", oldRefresh.toStdString()}}));
    EXPECT_EQ(secret("backend_access_token"), backend.lastAccessToken());
    EXPECT_EQ(secret("backend_refresh_token"), oldRefresh) << "the refresh token is kept as it is";
}

TEST_F(BackendApiTest, BothTokensInvalidLeadToADeviceSignInWithTheStoredDeviceId) {
    signIn();
    const QString deviceId = *api().deviceId();
    backend.expireAccessTokens();
    // Both steps are needed to reach the device sign-in. With just the access token expired, the
    // refresh token would still buy a new one and /auth/device would not be called.
    backend.revokeRefreshTokens();

    tidelo::test::await(api().ensureAuthenticated());

    EXPECT_EQ(backend.count("POST", QStringLiteral("/auth/refresh")), 1)
        << "the hook's renewal is refused and signs in by device; the probe is repeated";
    const auto logins = backend.requestsTo("POST", QStringLiteral("/auth/device"));
    ASSERT_EQ(logins.size(), 1);
    // Sending the stored id is what makes the backend recognise the user. The first sign-in sent
    // no deviceId and created one; here the user count stays at 1 and the log says new=false.
    EXPECT_EQ(logins[0].json(), (Json{{"deviceId", deviceId.toStdString()}, {"tzOffset", 480}}));
    // The sequence is GET profile (401), POST refresh (refused), POST device (accepted), GET
    // profile again, hence two probes and one call to each sign-in endpoint.
    EXPECT_EQ(backend.count("GET", QStringLiteral("/api/profile")), 2);
    EXPECT_EQ(backend.users().size(), 1u) << "the same backend identity is kept";
    EXPECT_EQ(api().deviceId(), deviceId);
    EXPECT_EQ(secret("backend_access_token"), backend.lastAccessToken());
    EXPECT_TRUE(logs.contains(QStringLiteral("deviceLogin OK (new=false)")));
}

TEST_F(BackendApiTest, ARefusedRenewalSignsInAgainByDeviceAndOnlyARefusedSignInEndsTheSession) {
    signIn();
    const QString deviceId = *api().deviceId();
    // The same double loss as in the previous test, but met by an ordinary request instead of
    // ensureAuthenticated(), so the recovery has to work from any call that gets a 401.
    backend.expireAccessTokens();
    backend.revokeRefreshTokens();
    // The request that met the expiry goes through with the new session.
    EXPECT_TRUE(tidelo::test::await(api().getFriendCode()).contains("friendCode"));
    EXPECT_TRUE(api().isSignedIn());
    EXPECT_EQ(backend.count("POST", QStringLiteral("/auth/device")), 1);
    EXPECT_EQ(backend.users().size(), 1u);
    EXPECT_EQ(api().deviceId(), deviceId);
    EXPECT_EQ(secret("backend_access_token"), backend.lastAccessToken());

    // The backend refuses the device too: now the session is over and the 401 reaches the caller.
    backend.expireAccessTokens();
    backend.revokeRefreshTokens();
    backend.fail("POST", QStringLiteral("/auth/device"),
                 {.status = 403, .body = R"({"error":{"code":"FORBIDDEN","message":"no"}})"});
    const HttpError e = expectHttpError(api().getFriendCode());
    // The caller sees the 401 of its own request, not the 403 that refused the sign-in behind it.
    EXPECT_EQ(e.status(), 401);
    EXPECT_FALSE(api().isSignedIn());
    EXPECT_EQ(secret("backend_access_token"), std::nullopt);
    EXPECT_EQ(secret("backend_refresh_token"), std::nullopt);
    // Ending the session removes the tokens but keeps the device id, so a later sign-in can still
    // ask for the same user.
    EXPECT_TRUE(core.core->prefs().contains(QStringLiteral("backend_device_id")));
}

TEST_F(BackendApiTest, RenewalWithoutAnAnswerKeepsTheSession) {
    signIn();
    const QString refresh = backend.lastRefreshToken();
    backend.expireAccessTokens();
    // The connection is dropped instead of answered. A refusal says the refresh token is
    // worthless; silence says nothing about it. The session and the stored token must therefore
    // survive, although the waiting request still fails with its 401.
    backend.fail("POST", QStringLiteral("/auth/refresh"), {.drop = true, .times = -1});
    const HttpError e = expectHttpError(api().getFriendCode());
    EXPECT_EQ(e.status(), 401);
    EXPECT_TRUE(api().isSignedIn());
    EXPECT_EQ(secret("backend_refresh_token"), refresh);
    EXPECT_TRUE(logs.contains(QStringLiteral("Token refresh failed:")));
}

TEST_F(BackendApiTest, ThreeSimultaneous401sShareOneRenewalAndAreAllRepeated) {
    signIn();
    backend.expireAccessTokens();
    backend.setLatency(50ms);  // all three are in flight together

    // The service comes in as a parameter and not as a capture: parameters are kept in the
    // coroutine's frame, while captures live in the lambda object and would dangle if the
    // coroutine outlived it.
    auto all = [](BackendApiService& api) -> QCoro::Task<QList<Json>> {
        // A QCoro task starts running when it is created, so these three calls send their requests
        // before the first co_await below. Awaiting each call in place would run them one after
        // another and there would be no shared renewal to test.
        auto a = api.getFriendCode();
        auto b = api.getCareContacts();
        auto c = api.updateProfile(Json{{"weight", 65.0}});
        QList<Json> out;
        out.append(co_await std::move(a));
        out.append(co_await std::move(b));
        out.append(co_await std::move(c));
        co_return out;
    };
    const QList<Json> answers = tidelo::test::await(all(api()));

    EXPECT_EQ(backend.count("POST", QStringLiteral("/auth/refresh")), 1);
    EXPECT_EQ(api().renewalCount(), 1);
    // Two per endpoint: the attempt refused with 401 and its repeat after the renewal.
    EXPECT_EQ(backend.count("GET", QStringLiteral("/api/care/friend-code")), 2);
    EXPECT_EQ(backend.count("GET", QStringLiteral("/api/care/contacts")), 2);
    EXPECT_EQ(backend.count("PUT", QStringLiteral("/api/profile")), 2);
    EXPECT_TRUE(answers[0].contains("friendCode"));
    EXPECT_TRUE(answers[1].is_array());
    EXPECT_EQ(answers[2], (Json{{"weight", 65.0}}));
    // The repeated PUT must carry its original body again; an empty repeat would leave the profile
    // without the weight.
    EXPECT_EQ(backend.soleDeviceUser()->profile.dump(), R"({"weight":65.0})");
}

namespace {

// A credential store that counts its reads.
class CountingSecureStore final : public tidelo::SecureStore {
public:
    // The wrapped store is held by reference and must outlive this object. Here it is the
    // fixture's store, so the tokens written by signIn() are visible through it.
    explicit CountingSecureStore(tidelo::SecureStore& inner) : inner_(inner) {}
    QCoro::Task<std::optional<QString>> read(QString key) override {
        // Counted when the call is made, whether or not the key exists. The method is no coroutine
        // itself; it hands on the inner store's task.
        ++reads;
        return inner_.read(std::move(key));
    }
    QCoro::Task<void> write(QString key, QString value) override { return inner_.write(std::move(key), std::move(value)); }
    QCoro::Task<void> remove(QString key) override { return inner_.remove(std::move(key)); }
    int reads = 0;

private:
    tidelo::SecureStore& inner_;
};

}  // namespace

TEST_F(BackendApiTest, TheSecureStoreIsReadOnlyWhenARequestNeedsTheTokens) {
    auto& prefs = core.core->prefs();
    const QString sessionKey = QString::fromLatin1(BackendApiService::kSessionKey);
    signIn();
    // The session mark in the preferences is what lets a later start know its state without
    // touching the secure store.
    EXPECT_EQ(prefs.getString(sessionKey), QStringLiteral("1"));

    // A later process knows it is signed in from the preference alone.
    CountingSecureStore store(*core.secure);
    // A second service on the same network and preferences plays the later process. Its in-memory
    // state is empty, so whatever it knows comes from the preferences or from the counted store.
    BackendApiService later(core.core->network(), prefs, store);
    tidelo::test::await(later.init());
    EXPECT_TRUE(later.isSignedIn());
    EXPECT_EQ(store.reads, 0);
    // Signed in, yet with no token in memory. Code that needs the token must not conclude from
    // isSignedIn() that accessToken() has a value before the credentials are loaded.
    EXPECT_FALSE(later.accessToken());
    // Its first request reads them, once, and carries the bearer.
    tidelo::test::await(later.getFriendCode());
    tidelo::test::await(later.getCareContacts());
    // Two reads serve both requests: the access token and the refresh token, fetched for the first
    // request and remembered for the second.
    EXPECT_EQ(store.reads, 2);
    EXPECT_EQ(backend.requests().last().header("Authorization"), "Bearer " + backend.lastAccessToken().toUtf8());

    // Data from before the preference: the tokens are read at once and the preference written.
    prefs.remove(sessionKey);
    CountingSecureStore again(*core.secure);
    BackendApiService older(core.core->network(), prefs, again);
    tidelo::test::await(older.init());
    // With no mark to go by, init() cannot know the state without the tokens, so the two reads
    // happen here and not at the first request.
    EXPECT_EQ(again.reads, 2);
    EXPECT_TRUE(older.isSignedIn());
    EXPECT_EQ(prefs.getString(sessionKey), QStringLiteral("1"));

    // A preference that outlived its tokens (a keychain emptied meanwhile) is corrected once they
    // are read: signed out.
    tidelo::test::await(core.secure->remove(QStringLiteral("backend_access_token")));
    tidelo::test::await(core.secure->remove(QStringLiteral("backend_refresh_token")));
    // The mark is still "1" from the block above while the tokens are gone, which is the
    // disagreement this part needs.
    BackendApiService stale(core.core->network(), prefs, *core.secure);
    tidelo::test::await(stale.init());
    // init() goes by the mark alone. The mismatch comes to light in loadCredentials(), which finds
    // no tokens and sets the mark to "0", so the next start does not repeat the mistake.
    EXPECT_TRUE(stale.isSignedIn());
    tidelo::test::await(stale.loadCredentials());
    EXPECT_FALSE(stale.isSignedIn());
    EXPECT_EQ(prefs.getString(sessionKey), QStringLiteral("0"));
}

namespace {

// A credential store whose writes can be made to fail (a locked or broken keychain).
class FlakySecureStore final : public tidelo::SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override { return inner.read(std::move(key)); }
    QCoro::Task<void> write(QString key, QString value) override {
        // Thrown from the call itself, before a task exists, because this method is not a
        // coroutine. For a coroutine that writes co_await store.write(...) the exception appears
        // at that same expression.
        if (failWrites) throw std::runtime_error("keychain write failed");
        return inner.write(std::move(key), std::move(value));
    }
    QCoro::Task<void> remove(QString key) override {
        if (failWrites) throw std::runtime_error("keychain write failed");
        return inner.remove(std::move(key));
    }
    // Can be switched in the middle of a test; reads keep working either way.
    bool failWrites = false;
    tidelo::MemorySecureStore inner;
};

// Runs the task on the event loop for at most `limit`: true when it finished (with a result or an
// exception), false when it was still waiting. Unlike test::await, a task that hangs fails the
// test instead of aborting the binary.
template <typename T>
bool settles(QCoro::Task<T> task, std::chrono::milliseconds limit = 10s) {
    // Shared with the coroutine because it may still be suspended when the limit passes and this
    // function returns. A plain local would then be written to after its stack frame is gone.
    auto done = std::make_shared<bool>(false);
    auto body = [](QCoro::Task<T> t, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
        // A failed task counts as settled. The exception is swallowed, so a test that cares about
        // the outcome has to check it separately.
        try {
            co_await std::move(t);
        } catch (...) {
        }
        *flag = true;
    };
    // The body starts running on this line and may even finish here. The task is kept in a
    // variable so that it stays owned while the loop below runs.
    auto running = body(std::move(task), done);
    QEventLoop loop;
    QTimer poll;
    // Nothing signals the loop when the flag changes, so it is polled every 5 ms. The single shot
    // below ends the loop when the limit is reached.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (*done) loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    // A task that finished without suspending needs no loop.
    if (!*done) loop.exec();
    return *done;
}

}  // namespace

TEST_F(BackendApiTest, ARenewalWhoseTokensCannotBeStoredStillReleasesEveryoneWaitingForIt) {
    // Declared before the service that uses it, so it is destroyed after it. The fixture's own
    // store is left out of this test.
    FlakySecureStore store;
    BackendApiService service(core.core->network(), core.core->prefs(), store);
    tidelo::test::await(service.init());
    tidelo::test::await(service.ensureAuthenticated());
    backend.expireAccessTokens();
    backend.setLatency(50ms);  // both requests meet their 401 while the one renewal runs
    // Switched on after the sign-in, whose tokens had to be stored. From here the backend grants
    // the renewal but its result cannot be written.
    store.failWrites = true;

    // Each caller gets its 401 back.
    auto both = [](BackendApiService& api, std::shared_ptr<int> unauthorised) -> QCoro::Task<void> {
        // Both requests are started before either is awaited, so that the second joins the renewal
        // the first one set off instead of starting its own.
        auto a = api.getFriendCode();
        auto b = api.getCareContacts();
        try {
            co_await std::move(a);
        } catch (const HttpError& e) {
            *unauthorised += e.status() == 401 ? 1 : 0;
        }
        try {
            co_await std::move(b);
        } catch (const HttpError& e) {
            *unauthorised += e.status() == 401 ? 1 : 0;
        }
    };
    // On the heap because a failed ASSERT leaves the test while a hanging coroutine may still hold
    // on to the counter.
    auto unauthorised = std::make_shared<int>(0);
    ASSERT_TRUE(settles(both(service, unauthorised))) << "a caller waiting for the failed renewal hangs";
    EXPECT_EQ(*unauthorised, 2);
    // The attempt is counted although its tokens could not be stored.
    EXPECT_EQ(service.renewalCount(), 1);
    EXPECT_TRUE(logs.contains(QStringLiteral("keychain write failed")));

    // Once the store works again, a new session and a later 401 get a renewal of their own.
    store.failWrites = false;
    ASSERT_TRUE(settles(service.ensureAuthenticated()));
    // Checked separately, since settles() is also true for a sign-in that threw.
    ASSERT_TRUE(service.isSignedIn());
    backend.expireAccessTokens();
    ASSERT_TRUE(settles(service.getFriendCode())) << "a later 401 waits for the old renewal for good";
    EXPECT_EQ(service.renewalCount(), 2);
    // One refresh before the store recovered and one now. The ensureAuthenticated() in between
    // therefore got its new session without using the refresh endpoint.
    EXPECT_EQ(backend.count("POST", QStringLiteral("/auth/refresh")), 2);
}

TEST_F(BackendApiTest, ARepeatedRequestThatFailsWith401AgainStartsNoSecondRound) {
    signIn();
    // Both the request and its repeat are refused although the token is valid, so renewing does
    // not help. The sequence is GET (401), refresh, GET (401), and then the error goes to the
    // caller. Without that stop a backend that keeps answering 401 would cause an endless loop.
    backend.fail("GET", QStringLiteral("/api/care/friend-code"),
                 {.status = 401, .body = R"({"error":{"code":"UNAUTHORIZED","message":"x"}})", .times = 2});
    const HttpError e = expectHttpError(api().getFriendCode());
    EXPECT_EQ(e.status(), 401);
    EXPECT_EQ(backend.count("POST", QStringLiteral("/auth/refresh")), 1);
    EXPECT_EQ(backend.count("GET", QStringLiteral("/api/care/friend-code")), 2);
    EXPECT_TRUE(api().isSignedIn()) << "the renewal itself worked";
}

TEST_F(BackendApiTest, OperationsSendTheirPathsBodiesAndQueries) {
    signIn();
    FakeBackend::User& friendUser = backend.addUser(QStringLiteral("小王"));
    // Planted so that the deletion further down has something to remove.
    backend.soleDeviceUser()->memoryFacts.insert(QStringLiteral("1742450000000000"), Json{{"fact", "x"}});
    // No token expires in this test, so the one bearer holds for all six requests.
    const QByteArray bearer = "Bearer " + api().accessToken()->toUtf8();

    // 09:30 in Shanghai is 01:30 UTC, the value expected in loggedAt below: the service converts
    // to UTC and writes milliseconds and a Z.
    const QDateTime drinkTime(QDate(2026, 3, 5), QTime(9, 30), QTimeZone("Asia/Shanghai"));
    tidelo::test::await(api().createDrinkLog(250, QStringLiteral("💧"), QStringLiteral("白水"), drinkTime));
    const Json month = tidelo::test::await(
        api().getDrinkLogs(QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"), 480));
    // The code goes in as a user might type it, in lower case with spaces around it. The service
    // must trim it and raise it to upper case, as the query checked below equals the friend's code
    // exactly.
    const Json found = tidelo::test::await(
        api().lookupFriendCode(QStringLiteral("  ") + friendUser.friendCode.toLower() + " "));
    tidelo::test::await(api().createCareContact(friendUser.userId, QStringLiteral("小王")));
    const Json rotated = tidelo::test::await(api().rotateFriendCode());
    tidelo::test::await(api().deleteMemoryFact(QStringLiteral("1742450000000000")));

    const auto& r = backend.requests();
    ASSERT_EQ(r.size(), 6);
    EXPECT_EQ(r[0].path, QStringLiteral("/api/drink-logs"));
    // Compared as raw bytes, so the order of the keys and the unescaped UTF-8 text are part of the
    // check.
    EXPECT_EQ(r[0].body,
              R"({"ml":250,"icon":"💧","description":"白水","loggedAt":"2026-03-05T01:30:00.000Z"})");
    EXPECT_EQ(r[1].method, "GET");
    // The caller gives the dates and the offset; limit=500 is added by the service.
    EXPECT_EQ(r[1].query.toString(),
              QStringLiteral("startDate=2026-03-01&endDate=2026-03-31&tzOffset=480&limit=500"));
    EXPECT_EQ(month["totalMl"], 250);
    EXPECT_EQ(r[2].query.queryItemValue(QStringLiteral("code")), friendUser.friendCode);
    EXPECT_EQ(found["userId"], friendUser.userId.toStdString());
    EXPECT_EQ(r[3].json(), (Json{{"contactId", friendUser.userId.toStdString()}, {"nickname", "小王"}}));
    EXPECT_EQ(r[4].path, QStringLiteral("/api/care/friend-code/rotate"));
    EXPECT_TRUE(r[4].body.isEmpty());
    EXPECT_EQ(rotated["friendCode"], backend.soleDeviceUser()->friendCode.toStdString());
    EXPECT_EQ(r[5].method, "DELETE");
    EXPECT_EQ(r[5].path, QStringLiteral("/api/memory/1742450000000000"));
    EXPECT_TRUE(backend.soleDeviceUser()->memoryFacts.isEmpty());
    // The headers are expected on requests without a body too, such as the GETs, the rotation and
    // the DELETE.
    for (const auto& request : r) {
        EXPECT_EQ(request.header("Authorization"), bearer) << request.path.toStdString();
        EXPECT_EQ(request.header("Content-Type"), "application/json") << request.path.toStdString();
    }
}

TEST_F(BackendApiTest, AnswersOfTheWrongShapeAreTypeErrors) {
    signIn();
    const auto expectFormatError = [](auto task, const char* what) {
        // Three outcomes are told apart: the expected error passes, no error fails, and another
        // exception fails with its text. The more specific catch has to come first.
        try {
            tidelo::test::await(std::move(task));
            ADD_FAILURE() << what << ": no error";
        } catch (const BackendFormatError&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << what << ": " << e.what();
        }
    };
    // Each canned answer has status 200, so the HTTP layer is content and it is the service's own
    // check of the shape that must object.
    backend.fail("GET", QStringLiteral("/api/care/contacts"), {.status = 200, .body = R"({"contacts":[]})"});
    expectFormatError(api().getCareContacts(), "object for the contact list");
    backend.fail("GET", QStringLiteral("/api/care/friend-code"), {.status = 200, .body = "[]"});
    expectFormatError(api().getFriendCode(), "list for an object");
    backend.fail("GET", QStringLiteral("/api/care/friend-lookup"),
                 {.status = 200, .body = R"({"nickname":"x"})"});
    expectFormatError(api().lookupFriendCode(QStringLiteral("AB3K9Q")), "no userId");
    // The other two fields are present, which pins the error on the missing accessToken.
    backend.fail("POST", QStringLiteral("/auth/device"),
                 {.status = 200, .body = R"({"refreshToken":"r","deviceId":"d"})"});
    expectFormatError(api().deviceLogin(), "no accessToken");
    // A body that does not parse must surface as the same error type and not as the JSON library's
    // own exception.
    backend.fail("PUT", QStringLiteral("/api/profile"), {.status = 200, .body = "<html>"});
    expectFormatError(api().updateProfile(Json::object()), "not JSON");
    // The exception's own text is for developers; the user gets the general message.
    EXPECT_EQ(tidelo::backendApiErrorMessage(BackendFormatError(QStringLiteral("x"))),
              QStringLiteral("操作失败，请稍后重试"));
}

TEST_F(BackendApiTest, UnreachableBackendFailsAuthenticationAndKeepsStoredTokens) {
    signIn();
    const QString access = *api().accessToken();
    backend.stop();
    const HttpError e = expectHttpError(api().ensureAuthenticated());
    // Failing to connect is not a refusal. There was no answer about the tokens, so they must
    // remain both in memory and in the store.
    EXPECT_EQ(e.kind(), HttpError::Kind::connectionError);
    EXPECT_EQ(tidelo::backendApiErrorMessage(e), QStringLiteral("网络连接异常，请检查网络后重试"));
    EXPECT_EQ(api().accessToken(), access);
    EXPECT_EQ(secret("backend_access_token"), access);
}

TEST_F(BackendApiTest, LegacyPlainTokensAreReadAndMovedIntoTheSecureStore) {
    signIn();
    const QString access = backend.lastAccessToken();
    const QString refresh = backend.lastRefreshToken();
    // An earlier installation kept the tokens in the preference store (and no session mark).
    core.core->prefs().remove(QString::fromLatin1(BackendApiService::kSessionKey));
    tidelo::test::await(core.secure->remove(QStringLiteral("backend_access_token")));
    tidelo::test::await(core.secure->remove(QStringLiteral("backend_refresh_token")));
    core.core->prefs().setString(QStringLiteral("backend_access_token"), access);
    core.core->prefs().setString(QStringLiteral("backend_refresh_token"), refresh);
    // The restart follows the changes to both stores, so the new service starts from the old
    // layout.
    core.restart();
    auto& fresh = core.core->backendApi();
    tidelo::test::await(fresh.init());
    EXPECT_EQ(fresh.accessToken(), access);

    backend.expireAccessTokens();  // the renewal stores the tokens
    tidelo::test::await(fresh.ensureAuthenticated());
    EXPECT_EQ(secret("backend_refresh_token"), refresh);
    // The plain copies are gone once the tokens are in the secure store; left behind, they would
    // stay readable in the preferences.
    EXPECT_FALSE(core.core->prefs().contains(QStringLiteral("backend_access_token")));
    EXPECT_FALSE(core.core->prefs().contains(QStringLiteral("backend_refresh_token")));
}

TEST_F(BackendApiTest, ProxyClientSendsTheTokenAndRenewsOnA401) {
    signIn();
    backend.route("POST", QStringLiteral("/api/ai/"), [&](const FakeBackend::Recorded& r, auto ex) {
        // Skips the seven characters of "Bearer ". The handler checks the token itself, so an
        // expired one is refused here and sets off the renewal.
        const QByteArray token = r.header("Authorization").mid(7);
        if (!backend.isValidAccessToken(QString::fromLatin1(token))) {
            ex->respond(401, R"({"error":{"code":"UNAUTHORIZED","message":"expired"}})");
            return;
        }
        // The answer is sent in pieces and not as one body, to exercise the streaming path after
        // the repeat.
        ex->begin(200);
        ex->chunk("data: {\"x\":1}\n\n");
        ex->end();
    });
    backend.expireAccessTokens();
    auto proxy = api().createProxyClient();
    // The slash at the end matters: the relative path chat/completions used below is appended to
    // it and gives /api/ai/chat/completions.
    EXPECT_EQ(proxy->baseUrl().toString(), backend.baseUrl() + QStringLiteral("/api/ai/"));
    EXPECT_EQ(proxy->options().receiveTimeout, 120s);
    EXPECT_EQ(proxy->options().connectTimeout, 30s);

    auto run = [](tidelo::HttpClient& client) -> QCoro::Task<QByteArray> {
        QByteArray all;
        auto gen = client.stream(tidelo::HttpRequest::post(QStringLiteral("chat/completions"), "{}"));
        // Waits for each piece as it arrives. Joining them makes the comparison independent of how
        // the network splits the data.
        QCORO_FOREACH(const QByteArray& piece, gen) {
            all += piece;
        }
        co_return all;
    };
    // Nothing but the second answer may come through; the JSON body of the 401 must not end up in
    // the caller's stream.
    EXPECT_EQ(tidelo::test::await(run(*proxy)), "data: {\"x\":1}\n\n");
    const auto calls = backend.requestsTo("POST", QStringLiteral("/api/ai/chat/completions"));
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[1].header("Authorization"), "Bearer " + backend.lastAccessToken().toUtf8());
    EXPECT_EQ(backend.count("POST", QStringLiteral("/auth/refresh")), 1);
}

TEST_F(BackendApiTest, ResetForgetsTheSessionInMemoryAndRereadsTheBaseUrl) {
    signIn();
    // Removed so that rereading has a visible effect: the address changes from the fake's to the
    // built-in one.
    core.core->prefs().remove(QStringLiteral("backend_base_url"));
    tidelo::test::await(api().resetLocalAuthState());
    EXPECT_FALSE(api().isSignedIn());
    EXPECT_EQ(api().deviceId(), std::nullopt);
    EXPECT_EQ(api().baseUrl().toString(), QStringLiteral(TIDELO_BACKEND_URL));
    EXPECT_TRUE(logs.contains(QStringLiteral("BackendApiService: resetLocalAuthState, baseUrl=") +
                              QStringLiteral(TIDELO_BACKEND_URL)));
    EXPECT_TRUE(secret("backend_access_token").has_value()) << "memory only: no key is removed";
}

TEST_F(BackendApiTest, NoLogLineHoldsATokenWhole) {
    signIn();
    // Collected after every step that issues tokens, because the backend's last... accessors move
    // on to the newer ones.
    QStringList issued{backend.lastAccessToken(), backend.lastRefreshToken()};
    backend.expireAccessTokens();
    tidelo::test::await(api().ensureAuthenticated());
    issued << backend.lastAccessToken();
    backend.expireAccessTokens();
    backend.revokeRefreshTokens();
    // Success and an HttpError are equally acceptable here. The call is made for the log lines
    // that the refused renewal and the new sign-in produce.
    try {
        tidelo::test::await(api().getFriendCode());
    } catch (const HttpError&) {
    }
    tidelo::test::await(api().ensureAuthenticated());
    issued << backend.lastAccessToken() << backend.lastRefreshToken();

    // Without any captured line the loop below would pass without checking anything.
    ASSERT_FALSE(logs.lines().isEmpty());
    for (const QString& line : logs.lines())
        for (const QString& token : issued) EXPECT_FALSE(line.contains(token)) << line.toStdString();
}

// ------------------------------------------------------------------------------------------------

TEST(BackendApiErrorMessage, RulesApplyInOrder) {
    using Kind = HttpError::Kind;
    // Builds the error for a response that arrived with a failing status; the time-out and
    // connection rows below have no response at all.
    const auto answer = [](int status, QByteArray body) {
        return HttpError(Kind::badResponse, {}, {}, tidelo::HttpResponse{status, {}, std::move(body), {}});
    };
    // The word 短码 in the message decides the case. A NOT_FOUND with it gets a fixed text about the
    // friend code, while one without it shows the backend's own message.
    const QByteArray notFoundCode = R"({"error":{"code":"NOT_FOUND","message":"好友短码不存在"}})";
    const QByteArray selfCode = R"({"error":{"code":"VALIDATION_ERROR","message":"不能添加自己"}})";
    struct Case {
        const char* name;
        HttpError error;
        QString expected;
    };
    // The rows pin the precedence. With the same NOT_FOUND body, status 401 gives the sign-in text
    // and 404 the friend-code text. Otherwise a non-empty backend message is shown as it is, even
    // for a 500. Time-outs and connection errors give the network text, and what remains,
    // including an empty message, gives the general one.
    const Case cases[] = {
        {"401 wins over the body", answer(401, notFoundCode),
         QStringLiteral("未登录或登录已过期，请稍后再试")},
        {"unknown friend code", answer(404, notFoundCode), QStringLiteral("该好友短码不存在，请核对后重试")},
        {"NOT_FOUND without 短码", answer(404, R"({"error":{"code":"NOT_FOUND","message":"记忆不存在"}})"),
         QStringLiteral("记忆不存在")},
        {"own code", answer(400, selfCode), QStringLiteral("不能添加自己")},
        {"other validation", answer(400, R"({"error":{"code":"VALIDATION_ERROR","message":"格式错误"}})"),
         QStringLiteral("格式错误")},
        {"connect time-out", HttpError(Kind::connectTimeout, {}, {}),
         QStringLiteral("网络连接异常，请检查网络后重试")},
        {"send time-out", HttpError(Kind::sendTimeout, {}, {}),
         QStringLiteral("网络连接异常，请检查网络后重试")},
        {"receive time-out", HttpError(Kind::receiveTimeout, {}, {}),
         QStringLiteral("网络连接异常，请检查网络后重试")},
        {"connection error", HttpError(Kind::connectionError, QStringLiteral("Connection refused"), {}),
         QStringLiteral("网络连接异常，请检查网络后重试")},
        {"5xx with a message", answer(500, R"({"error":{"code":"INTERNAL","message":"服务器忙"}})"),
         QStringLiteral("服务器忙")},
        {"5xx without a body", answer(502, ""), QStringLiteral("操作失败，请稍后重试")},
        {"empty message", answer(400, R"({"error":{"code":"X","message":""}})"),
         QStringLiteral("操作失败，请稍后重试")},
        {"cancelled", HttpError(Kind::cancelled, {}, {}), QStringLiteral("操作失败，请稍后重试")},
    };
    for (const Case& c : cases) EXPECT_EQ(tidelo::backendApiErrorMessage(c.error), c.expected) << c.name;
    EXPECT_EQ(tidelo::backendApiErrorMessage(std::runtime_error("x")),
              QStringLiteral("操作失败，请稍后重试"));
    // An error held in an exception_ptr must give the same text as the error passed directly, as
    // in the 404 row above.
    EXPECT_EQ(tidelo::backendApiErrorMessage(std::make_exception_ptr(answer(404, notFoundCode))),
              QStringLiteral("该好友短码不存在，请核对后重试"));
}
