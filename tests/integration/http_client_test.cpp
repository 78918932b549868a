/*
 * Drives HttpClient over real local sockets against RawHttpServer, whose handler decides per
 * request whether to answer, stall, drip or drop the connection. Whole-body requests go through
 * `send` and streamed ones through `stream`; the helpers `expectFailure` and `collect` turn thrown
 * HttpErrors into values the tests can inspect. Client and server share the test's event loop, so
 * the server can answer only while a task is being awaited or the loop is spun. Many tests put the
 * same failure through both paths, since a caller must get the same kind of error from either.
 * Time-outs are kept short, and the ones not under test longer, so that the expected one fires
 * first.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <QCoroAsyncGenerator>
#include <QNetworkAccessManager>
#include <QTimer>
#include <algorithm>

#include "support/coro.h"
#include "support/raw_http_server.h"

using namespace std::chrono_literals;
using tidelo::HttpClient;
using tidelo::HttpClientOptions;
using tidelo::HttpError;
using tidelo::HttpRequest;
using tidelo::HttpResponse;
using tidelo::test::RawHttpServer;

namespace {

// The 2 s limits end a test that would otherwise hang. Tests about one time-out override that
// field and leave the others well above it.
HttpClientOptions optionsFor(const QByteArray& base) {
    HttpClientOptions o;
    o.baseUrl = QUrl(QString::fromLatin1(base));
    o.headers = {{"Content-Type", "application/json"}};
    o.connectTimeout = 2s;
    o.receiveTimeout = 2s;
    return o;
}

// Awaits the request to its end and returns a copy of the error, since the caught object is gone
// once the handler is left. Other exception types pass through and fail the test by themselves.
HttpError expectFailure(QCoro::Task<HttpResponse> task) {
    try {
        tidelo::test::await(std::move(task));
    } catch (const HttpError& e) {
        return e;
    }
    // Marks the test as failed but does not stop it; the `unknown` error gives the caller
    // something to return, and its later checks then fail as well.
    ADD_FAILURE() << "the request did not fail";
    return HttpError(HttpError::Kind::unknown, {}, {});
}

// Collects a stream; a failure is returned beside the pieces that arrived before it.
struct Collected {
    QList<QByteArray> pieces;
    // Empty when the stream ended normally.
    std::optional<HttpError> error;
};

// Reads the stream to its end or its failure. `request` and `afterPiece` are taken by value so
// they live in the coroutine across its suspensions; `client` is a reference and must outlive the
// task.
QCoro::Task<Collected> collect(HttpClient& client, HttpRequest request,
                               std::function<void(int)> afterPiece = {}) {
    Collected out;
    try {
        auto gen = client.stream(std::move(request));
        // Waits for the first piece, so a failure that comes before any data is thrown here and
        // leaves `pieces` empty.
        auto it = co_await gen.begin();
        while (it != gen.end()) {
            out.pieces.append(*it);
            // Called with the count so far, starting at 1, before the next piece is asked for.
            // Tests use this point to cancel or to make the server write more.
            if (afterPiece) afterPiece(static_cast<int>(out.pieces.size()));
            // Resumes the generator; a failure in mid-stream surfaces here, after the earlier
            // pieces have been stored.
            co_await ++it;
        }
    } catch (const HttpError& e) {
        out.error = e;
    }
    co_return out;
}

}  // namespace

TEST(HttpClient, JoinsBaseUrlAppliesDefaultsHookAndQuery) {
    RawHttpServer server([](const RawHttpServer::Request&, auto ex) { ex->respond(200, R"({"ok":true})"); });
    QNetworkAccessManager nam;
    // The base ends in a slash while the first path begins with one and the second does not. Both
    // must join with a single slash: "/api/" and "/drink-logs" give "/api/drink-logs".
    auto options = optionsFor(server.baseUrl() + "/api/");
    // The third argument is a hook that may change a request before it goes out; the server sees
    // its header below although `get` never set it.
    HttpClient client(nam, options, [](HttpRequest& r) { r.setHeader("Authorization", "Bearer abc"); });

    HttpRequest get = HttpRequest::get(QStringLiteral("/drink-logs"));
    get.query.addQueryItem(QStringLiteral("startDate"), QStringLiteral("2026-03-01"));
    get.query.addQueryItem(QStringLiteral("tzOffset"), QStringLiteral("480"));
    const HttpResponse got = tidelo::test::await(client.send(get));
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, R"({"ok":true})");
    EXPECT_EQ(got.header("content-type"), "application/json");

    HttpRequest post = HttpRequest::post(QStringLiteral("care/contacts"), R"({"a":1})");
    // Written in lower case while the default is "Content-Type", so the replacement has to ignore
    // case or both headers would be sent.
    post.setHeader("content-type", "text/plain");  // a request header replaces the default
    tidelo::test::await(client.send(post));

    ASSERT_EQ(server.requests().size(), 2);
    const auto& r0 = server.requests()[0];
    EXPECT_EQ(r0.method, "GET");
    EXPECT_EQ(r0.target, "/api/drink-logs?startDate=2026-03-01&tzOffset=480");
    EXPECT_EQ(r0.headers.value("authorization"), "Bearer abc");
    EXPECT_EQ(r0.headers.value("content-type"), "application/json");
    const auto& r1 = server.requests()[1];
    EXPECT_EQ(r1.method, "POST");
    EXPECT_EQ(r1.target, "/api/care/contacts");
    EXPECT_EQ(r1.body, R"({"a":1})");
    EXPECT_EQ(r1.headers.value("content-type"), "text/plain");

    // An absolute URL ignores the base.
    tidelo::test::await(client.send(HttpRequest::del(QString::fromLatin1(server.baseUrl() + "/x/1"))));
    // No "/api" in front: the base path is left out along with the base host.
    EXPECT_EQ(server.requests().last().target, "/x/1");
    EXPECT_EQ(server.requests().last().method, "DELETE");
}

TEST(HttpClient, ErrorStatusKeepsStatusAndBody) {
    RawHttpServer server([](const RawHttpServer::Request& r, auto ex) {
        if (r.target == "/missing")
            ex->respond(404, R"({"error":{"code":"NOT_FOUND","message":"x"}})");
        else
            ex->respond(503, "");
    });
    QNetworkAccessManager nam;
    HttpClient client(nam, optionsFor(server.baseUrl()));

    const HttpError e = expectFailure(client.send(HttpRequest::get(QStringLiteral("/missing"))));
    EXPECT_EQ(e.kind(), HttpError::Kind::badResponse);
    EXPECT_EQ(e.status(), 404);
    ASSERT_TRUE(e.response());
    EXPECT_EQ(e.response()->body, R"({"error":{"code":"NOT_FOUND","message":"x"}})");
    // The error carries the full URL, not the relative path given to `get`, so a hook can send the
    // request again without knowing the base.
    EXPECT_EQ(e.request().url, QString::fromLatin1(server.baseUrl() + "/missing"));
    // An error status is still an answer. Compare the refused connection in the next test, where
    // this is true.
    EXPECT_FALSE(e.isNoAnswer());

    // An empty error body changes nothing in how the failure is classed; the status alone decides.
    const HttpError e5 = expectFailure(client.send(HttpRequest::post(QStringLiteral("/x"), "{}")));
    EXPECT_EQ(e5.kind(), HttpError::Kind::badResponse);
    EXPECT_EQ(e5.status(), 503);
}

TEST(HttpClient, RefusedConnectionIsAConnectionErrorWithTheSystemText) {
    QNetworkAccessManager nam;
    HttpClient client(nam, optionsFor("http://127.0.0.1:" + QByteArray::number(tidelo::test::closedPort())));
    const HttpError e = expectFailure(client.send(HttpRequest::get(QStringLiteral("/api/profile"))));
    EXPECT_EQ(e.kind(), HttpError::Kind::connectionError);
    EXPECT_EQ(e.message(), QStringLiteral("Connection refused"));
    // No response was received, so there is no status to report and 0 stands for that.
    EXPECT_EQ(e.status(), 0);
    EXPECT_TRUE(e.isNoAnswer());
}

// Each block stalls one phase of a request and cuts that phase's limit to 300 ms. The other limits
// stay higher, so the kind reported shows which timer ran out.
TEST(HttpClient, TimeOutsAreToldApartByPhase) {
    QNetworkAccessManager nam;
    {
        // Nobody completes the handshake.
        tidelo::test::HangingPort hanging;
        auto options = optionsFor("http://127.0.0.1:" + QByteArray::number(hanging.port()));
        options.connectTimeout = 300ms;
        HttpClient client(nam, options);
        const HttpError e = expectFailure(client.send(HttpRequest::get(QStringLiteral("/"))));
        EXPECT_EQ(e.kind(), HttpError::Kind::connectTimeout) << e.what();
    }
    {
        // Connected and sent, but the answer never comes.
        RawHttpServer server([](const RawHttpServer::Request&, auto) {});
        auto options = optionsFor(server.baseUrl());
        options.receiveTimeout = 300ms;
        HttpClient client(nam, options);
        const HttpError e = expectFailure(client.send(HttpRequest::get(QStringLiteral("/slow"))));
        EXPECT_EQ(e.kind(), HttpError::Kind::receiveTimeout) << e.what();
        // The request did reach the server, which proves the time was lost waiting for the answer
        // and not while connecting.
        EXPECT_EQ(server.requests().size(), 1);
    }
    {
        // Connected, but the server does not read, so a large body cannot be written.
        RawHttpServer server;
        // Set before the client connects, so nothing is drained from the socket.
        server.setReading(false);
        auto options = optionsFor(server.baseUrl());
        options.sendTimeout = 300ms;
        // Raised far above the send limit, so that waiting for an answer cannot be what ends the
        // request.
        options.receiveTimeout = 10s;
        HttpClient client(nam, options);
        // 64 MiB is far more than the socket buffers take, so writing stalls once they are full. A
        // small body would vanish into the buffers and the request would look sent.
        const HttpError e = expectFailure(
            client.send(HttpRequest::post(QStringLiteral("/upload"), QByteArray(64 << 20, 'x'))));
        EXPECT_EQ(e.kind(), HttpError::Kind::sendTimeout) << e.what();
    }
}

TEST(HttpClient, StreamYieldsChunksAsTheyArriveWithoutTimingOutALongStream) {
    // Kept outside the handler so that the timers below can go on writing to the same answer after
    // the handler has returned.
    std::shared_ptr<RawHttpServer::Exchange> exchange;
    RawHttpServer server([&](const RawHttpServer::Request&, auto ex) {
        exchange = ex;
        ex->begin(200);
        ex->chunk("data: one\n\n");
    });
    QNetworkAccessManager nam;
    auto options = optionsFor(server.baseUrl());
    options.receiveTimeout = 1000ms;
    HttpClient client(nam, options);

    // Each later piece is written only after the previous one reached the caller, 600 ms apart:
    // the whole stream lasts longer than the receive time-out, no single silence does (with room
    // for a busy machine to be late with a piece).
    const Collected c =
        tidelo::test::await(collect(client, HttpRequest::post(QStringLiteral("/chat"), "{}"), [&](int n) {
            // `n` is copied because the callback has returned by the time the timer fires. Two
            // waits of 600 ms make at least 1200 ms in all, above the 1000 ms limit, while each
            // silence stays below it. For n = 3 the timer has nothing to do.
            QTimer::singleShot(600ms, [&, n] {
                if (n == 1) exchange->chunk("data: two\n\n");
                if (n == 2) {
                    exchange->chunk("data: three\n\n");
                    exchange->end();
                }
            });
        }));
    EXPECT_FALSE(c.error) << c.error->what();
    // Three separate pieces, not one joined text: data is handed on as it arrives and not held
    // back until the end.
    EXPECT_EQ(c.pieces, (QList<QByteArray>{"data: one\n\n", "data: two\n\n", "data: three\n\n"}));
}

TEST(HttpClient, StreamFailuresReachTheCaller) {
    QNetworkAccessManager nam;
    {
        // An error answer is thrown before any piece, with its body.
        RawHttpServer server([](const RawHttpServer::Request&, auto ex) { ex->respond(401, R"({"e":1})"); });
        HttpClient client(nam, optionsFor(server.baseUrl()));
        const Collected c = tidelo::test::await(collect(client, HttpRequest::get(QStringLiteral("/s"))));
        ASSERT_TRUE(c.error);
        EXPECT_TRUE(c.pieces.isEmpty());
        // A streamed request reports an error status in the same form as `send`, body included,
        // and does not yield that body as data.
        EXPECT_EQ(c.error->status(), 401);
        EXPECT_EQ(c.error->response()->body, R"({"e":1})");
    }
    {
        // Silence mid-stream.
        RawHttpServer server([](const RawHttpServer::Request&, auto ex) {
            ex->begin(200);
            // One piece and then nothing, with the answer left open: the limit has to apply
            // between pieces as well as before the first.
            ex->chunk("first");
        });
        auto options = optionsFor(server.baseUrl());
        options.receiveTimeout = 300ms;
        HttpClient client(nam, options);
        const Collected c = tidelo::test::await(collect(client, HttpRequest::get(QStringLiteral("/s"))));
        EXPECT_EQ(c.pieces, QList<QByteArray>{"first"});
        ASSERT_TRUE(c.error);
        EXPECT_EQ(c.error->kind(), HttpError::Kind::receiveTimeout);
    }
    {
        // The server drops the connection before the announced body is complete.
        RawHttpServer server([](const RawHttpServer::Request&, auto ex) {
            // Announces 1000 bytes and sends 5, so the client can tell that the closed connection
            // is no regular end.
            ex->raw("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nfirst");
            // The delay lets "first" arrive before the close. The lambda holds `ex`, which keeps
            // the exchange alive until then.
            QTimer::singleShot(100ms, [ex] { ex->close(); });
        });
        HttpClient client(nam, optionsFor(server.baseUrl()));
        const Collected c = tidelo::test::await(collect(client, HttpRequest::get(QStringLiteral("/s"))));
        EXPECT_EQ(c.pieces, QList<QByteArray>{"first"});
        ASSERT_TRUE(c.error);
        // Ending the loop quietly here would pass a truncated answer off as a complete one.
        EXPECT_EQ(c.error->kind(), HttpError::Kind::connectionError) << c.error->what();
    }
}

TEST(HttpClient, CancellingStopsAStreamAndAPendingRequest) {
    std::shared_ptr<RawHttpServer::Exchange> exchange;
    RawHttpServer server([&](const RawHttpServer::Request& r, auto ex) {
        exchange = ex;
        // Any other target, such as /hang below, gets no answer, which leaves its request pending
        // until it is cancelled.
        if (r.target == "/stream") {
            ex->begin(200);
            ex->chunk("first");
        }
    });
    QNetworkAccessManager nam;
    HttpClient client(nam, optionsFor(server.baseUrl()));

    HttpRequest streamed = HttpRequest::get(QStringLiteral("/stream"));
    // The token is shared: `collect` receives a copy of the request, but that copy points to the
    // same token, so cancelling through `streamed` reaches the running stream.
    streamed.cancel = std::make_shared<tidelo::HttpCancelToken>();
    // Cancels from inside the callback, between two pieces. The piece in hand is kept, and the
    // error comes out when the next one is asked for.
    const Collected c =
        tidelo::test::await(collect(client, streamed, [&](int) { streamed.cancel->cancel(); }));
    EXPECT_EQ(c.pieces, QList<QByteArray>{"first"});
    ASSERT_TRUE(c.error);
    EXPECT_EQ(c.error->kind(), HttpError::Kind::cancelled);
    // The close has to travel through the event loop to the server, so it is waited for and not
    // checked at once.
    EXPECT_TRUE(tidelo::test::spinUntil([&] { return !exchange->connected(); }))
        << "the aborted reply should close its connection";

    // A whole-body request that hangs is cancelled from a timer; the error hook is not consulted.
    int hookCalls = 0;
    // The hook would turn any failure into a 200. If cancelling consulted it, `send` would succeed
    // and `expectFailure` would report that.
    HttpClient hooked(nam, optionsFor(server.baseUrl()), {},
                      [&](HttpError) -> QCoro::Task<std::optional<HttpResponse>> {
                          ++hookCalls;
                          co_return HttpResponse{200, {}, "from hook", {}};
                      });
    HttpRequest hanging = HttpRequest::get(QStringLiteral("/hang"));
    hanging.cancel = std::make_shared<tidelo::HttpCancelToken>();
    // The token is also the timer's context object, so the call is dropped should the token be
    // destroyed first.
    QTimer::singleShot(150ms, hanging.cancel.get(), &tidelo::HttpCancelToken::cancel);
    const HttpError e = expectFailure(hooked.send(hanging));
    EXPECT_EQ(e.kind(), HttpError::Kind::cancelled);
    EXPECT_EQ(hookCalls, 0);
}

TEST(HttpClient, ErrorHookCanAnswerOrLetTheFailureThrough) {
    // The token decides the answer, so the first attempt fails and a repeat with the new header
    // succeeds.
    RawHttpServer server([](const RawHttpServer::Request& r, auto ex) {
        if (r.headers.value("authorization") == "Bearer fresh")
            ex->respond(200, "repeated");
        else
            ex->respond(401, "expired");
    });
    QNetworkAccessManager nam;
    // Has no error hook. The repeat goes through this client, so a failure of the repeat would not
    // enter the hook again.
    HttpClient plain(nam, optionsFor(server.baseUrl()));
    QList<HttpError> seen;
    HttpClient client(nam, optionsFor(server.baseUrl()), {},
                      [&](HttpError e) -> QCoro::Task<std::optional<HttpResponse>> {
                          // The hook is a coroutine and takes the error by value, so `e` stays
                          // valid while the repeat is awaited.
                          seen.append(e);
                          // Passes on everything but a first 401. The "repeat" mark travels in the
                          // request's `extra`, so a request already repeated is let through as a
                          // failure and cannot loop.
                          if (e.status() != 401 || e.request().extra.contains(QStringLiteral("repeat")))
                              co_return std::nullopt;
                          // A copy of the failed request with its full URL, so `plain` reaches the
                          // same target whatever its own base is.
                          HttpRequest again = e.request();
                          again.extra.insert(QStringLiteral("repeat"), true);
                          again.setHeader("Authorization", "Bearer fresh");
                          co_return co_await plain.send(again);
                      });

    const HttpResponse r = tidelo::test::await(client.send(HttpRequest::get(QStringLiteral("/p"))));
    EXPECT_EQ(r.body, "repeated");
    // The hook ran once: the repeat was answered with 200 and its result became the result of the
    // original `send`.
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].status(), 401);
    // The request in the error is the one as sent, with the client's default headers filled in.
    EXPECT_EQ(seen[0].request().header("content-type"), "application/json");
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[1].target, "/p");

    // The hook also sees streamed failures; its answer arrives as one piece.
    const Collected c = tidelo::test::await(collect(client, HttpRequest::get(QStringLiteral("/s"))));
    EXPECT_FALSE(c.error);
    // The 401 is not visible to the reader of the stream: no error, and the hook's whole body as
    // one element.
    EXPECT_EQ(c.pieces, QList<QByteArray>{"repeated"});

    // No answer from the hook: the original failure reaches the caller.
    HttpClient refusing(nam, optionsFor("http://127.0.0.1:" + QByteArray::number(tidelo::test::closedPort())),
                        {}, [&](HttpError e) -> QCoro::Task<std::optional<HttpResponse>> {
                            seen.append(e);
                            co_return std::nullopt;
                        });
    // `nullopt` means the hook has no answer. The caller then gets the connection error itself,
    // the same kind that the hook recorded.
    const HttpError e = expectFailure(refusing.send(HttpRequest::get(QStringLiteral("/"))));
    EXPECT_EQ(e.kind(), HttpError::Kind::connectionError);
    EXPECT_EQ(seen.last().kind(), HttpError::Kind::connectionError);
}

TEST(HttpClient, ErrorTextNeverCarriesRequestHeadersOrBody) {
    // The answer's own body holds no secret, so a match below could come only from the request.
    RawHttpServer server(
        [](const RawHttpServer::Request&, auto ex) { ex->respond(400, R"({"error":"bad"})"); });
    QNetworkAccessManager nam;
    HttpClient client(nam, optionsFor(server.baseUrl()),
                      [](HttpRequest& r) { r.setHeader("Authorization", "Bearer SECRET-ACCESS-TOKEN"); });
    const HttpError e = expectFailure(client.send(
        HttpRequest::post(QStringLiteral("/auth/refresh"), R"({"refreshToken":"SECRET-REFRESH"})")));
    const QString text = QString::fromUtf8(e.what());
    // The text must still be of use: it names the path and the status.
    EXPECT_TRUE(text.contains(QStringLiteral("/auth/refresh"))) << e.what();
    EXPECT_TRUE(text.contains(QStringLiteral("400"))) << e.what();
    // Both the header set by the hook and the posted body contain this word, so one check covers
    // the two.
    EXPECT_FALSE(text.contains(QStringLiteral("SECRET"))) << e.what();
}

namespace {

// Writes `piece` to the exchange every `interval` while the client stays connected: an answer
// that never ends, at whatever pace. The writer goes with `server` at the latest.
void writeForever(RawHttpServer& server, std::shared_ptr<RawHttpServer::Exchange> ex, QByteArray piece,
                  std::chrono::milliseconds interval) {
    // The server is the parent, which ends the timer at the latest when the server is destroyed,
    // even if the client never disconnects.
    auto* timer = new QTimer(&server);
    // Copies `ex` and `piece`, since both must outlive this function; the timer's connection holds
    // them until the timer is gone.
    QObject::connect(timer, &QTimer::timeout, [timer, ex, piece] {
        if (!ex->connected()) {
            // Deferred because this runs inside the timer's own signal; a direct delete would
            // destroy the object while it is still emitting.
            timer->deleteLater();
            return;
        }
        ex->chunk(piece);
    });
    timer->start(interval);
}

}  // namespace

TEST(HttpClient, BodiesAreCappedWhetherLargeOrEndless) {
    // 4 MiB against a cap of 64 KiB set below, so the body passes the limit by a wide margin.
    const QByteArray big(4 << 20, 'x');
    RawHttpServer server([&](const RawHttpServer::Request& r, auto ex) {
        if (r.target == "/big") ex->respond(200, big, "text/plain");
        if (r.target == "/error-big") ex->respond(500, big, "text/plain");
        const bool error = r.target == "/error-endless";
        if (r.target == "/endless" || error) {
            ex->begin(error ? 502 : 200, "text/plain");
            // Four pieces of 16 KiB make exactly 65536 bytes, the cap; the fifth goes over it.
            // Without a cap this answer would keep growing.
            writeForever(server, ex, QByteArray(16 * 1024, 'y'), 1ms);
        }
    });
    QNetworkAccessManager nam;
    auto options = optionsFor(server.baseUrl());
    options.maxBodyBytes = 64 * 1024;
    HttpClient client(nam, options);

    for (const char* path : {"/big", "/endless"}) {
        const HttpError whole = expectFailure(client.send(HttpRequest::get(QString::fromLatin1(path))));
        EXPECT_EQ(whole.kind(), HttpError::Kind::tooLarge) << path << ": " << whole.what();
        const Collected streamed = tidelo::test::await(collect(client, HttpRequest::get(QString::fromLatin1(path))));
        ASSERT_TRUE(streamed.error) << path;
        EXPECT_EQ(streamed.error->kind(), HttpError::Kind::tooLarge) << path;
        qsizetype total = 0;
        for (const auto& piece : streamed.pieces) total += piece.size();
        // Pieces delivered before the failure stay with the caller, but together they may not
        // exceed the cap.
        EXPECT_LE(total, options.maxBodyBytes) << path;
    }
    // An error answer keeps the start of its body, however long the rest; its text only a line.
    for (const char* path : {"/error-big", "/error-endless"}) {
        const HttpError whole = expectFailure(client.send(HttpRequest::get(QString::fromLatin1(path))));
        const Collected streamed = tidelo::test::await(collect(client, HttpRequest::get(QString::fromLatin1(path))));
        ASSERT_TRUE(streamed.error) << path;
        for (const HttpError& e : {whole, *streamed.error}) {
            // For an error status the oversized body does not turn the failure into `tooLarge`:
            // the status matters more to the caller than the length of the text.
            EXPECT_EQ(e.kind(), HttpError::Kind::badResponse) << path << ": " << e.what();
            EXPECT_GE(e.status(), 500) << path;
            ASSERT_TRUE(e.response()) << path;
            // Exactly the limit, not merely below it, because both sources supply more than enough
            // bytes to fill it.
            EXPECT_EQ(e.response()->body.size(), HttpClient::kMaxErrorBodyBytes) << path;
            // The message must not quote the kept body in full, or each log line about such an
            // error would be huge.
            EXPECT_LT(std::string_view(e.what()).size(), 500u) << path;
        }
    }
    // A request that goes well after all that still goes well (a capped one does not linger).
    server.setHandler([](const RawHttpServer::Request&, auto ex) { ex->respond(200, "ok", "text/plain"); });
    EXPECT_EQ(tidelo::test::await(client.send(HttpRequest::get(QStringLiteral("/small")))).body, "ok");
}

TEST(HttpClient, AnAnswerThatDripsEndsAtTheOverallDeadline) {
    // One byte every 50 ms: never silent for the receive time-out, never done either.
    RawHttpServer server([&](const RawHttpServer::Request&, auto ex) {
        ex->begin(200, "application/json");
        writeForever(server, ex, "x", 50ms);
    });
    QNetworkAccessManager nam;
    auto options = optionsFor(server.baseUrl());
    options.receiveTimeout = 5s;  // never reached, however loaded the machine
    // Counts from the start of the request and is not reset by arriving bytes. At one byte every
    // 50 ms about 16 arrive before it ends.
    options.totalTimeout = 800ms;
    HttpClient client(nam, options);

    const HttpError whole = expectFailure(client.send(HttpRequest::get(QStringLiteral("/drip"))));
    // Shares its kind with the silence time-out, so the message text checked below is what tells
    // the two apart.
    EXPECT_EQ(whole.kind(), HttpError::Kind::receiveTimeout) << whole.what();
    EXPECT_TRUE(whole.isNoAnswer());
    EXPECT_TRUE(QString::fromUtf8(whole.what()).contains(QStringLiteral("overall time-out after 800 ms"))) << whole.what();

    const Collected streamed = tidelo::test::await(collect(client, HttpRequest::get(QStringLiteral("/drip"))));
    ASSERT_TRUE(streamed.error);
    EXPECT_EQ(streamed.error->kind(), HttpError::Kind::receiveTimeout) << streamed.error->what();
    // The bytes received before the deadline were handed on at once, so a stream cut off by it
    // still has pieces.
    EXPECT_FALSE(streamed.pieces.isEmpty());
}

TEST(HttpClient, RedirectsAreFollowedOnlyWithinTheOrigin) {
    // Two servers listening at once cannot share an address and port, so this one counts as
    // another origin.
    RawHttpServer elsewhere([](const RawHttpServer::Request&, auto ex) { ex->respond(200, "elsewhere", "text/plain"); });
    RawHttpServer server([&](const RawHttpServer::Request& r, auto ex) {
        const auto redirect = [&](const QByteArray& to) {
            // 307 keeps method and body, so a client that follows it repeats the request as it
            // was, headers included.
            ex->raw("HTTP/1.1 307 Temporary Redirect\r\nLocation: " + to + "\r\nContent-Length: 0\r\n\r\n");
        };
        if (r.target == "/same") redirect(server.baseUrl() + "/target");
        else if (r.target == "/away") redirect(elsewhere.baseUrl() + "/steal");
        else ex->respond(200, "here", "text/plain");
    });
    QNetworkAccessManager nam;
    auto options = optionsFor(server.baseUrl());
    // A credential among the default headers: following a redirect to another origin would hand it
    // over to that server.
    options.headers.append(std::pair<QByteArray, QByteArray>("Authorization", "Bearer sk-SECRET"));
    HttpClient client(nam, options);

    EXPECT_EQ(tidelo::test::await(client.send(HttpRequest::get(QStringLiteral("/same")))).body, "here");
    // The redirected request carries the headers. The first request is not counted: on a busy
    // machine Qt now and then writes it twice on its connection before the redirect is followed.
    QByteArrayList targets;
    for (const auto& r : server.requests()) targets << r.target;
    // Looked up by target and not by position, as the number of requests before it can vary.
    const auto followed = std::find_if(server.requests().begin(), server.requests().end(),
                                       [](const auto& r) { return r.target == "/target"; });
    ASSERT_NE(followed, server.requests().end()) << targets.join(' ').toStdString();
    EXPECT_EQ(followed->headers.value("authorization"), "Bearer sk-SECRET");
    EXPECT_EQ(targets.count("/target"), 1) << targets.join(' ').toStdString();

    const HttpError away = expectFailure(client.send(HttpRequest::get(QStringLiteral("/away"))));
    // The streamed path handles its reply separately in the test, so it has to be shown to refuse
    // the redirect as well.
    const Collected streamed = tidelo::test::await(collect(client, HttpRequest::get(QStringLiteral("/away"))));
    EXPECT_TRUE(streamed.error);
    // Had either been followed, it would have ended only after the other server answered.
    EXPECT_TRUE(elsewhere.requests().isEmpty()) << "followed to another origin: " << away.what();
}
