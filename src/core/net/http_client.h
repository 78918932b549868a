#pragma once

// The app's one HTTP layer. Every outside call (backend, AI service, weather) goes through an
// HttpClient built over the process's single QNetworkAccessManager (AppCore::network()).
//
//   HttpClientOptions options;
//   options.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:3000"));
//   options.headers = {{"Content-Type", "application/json"}};
//   options.connectTimeout = std::chrono::seconds(15);
//   options.receiveTimeout = std::chrono::seconds(60);
//   HttpClient client(core.network(), options);
//
//   HttpResponse r = co_await client.send(HttpRequest::get(QStringLiteral("/api/profile")));
//   // r.status is 200..299 here; anything else threw HttpError.
//
//   HttpRequest req = HttpRequest::post(QStringLiteral("/chat/completions"), body);
//   req.cancel = std::make_shared<HttpCancelToken>();   // keep it to stop the stream later
//   QCORO_FOREACH(const QByteArray& chunk, client.stream(req)) { ... }
//
// Failures are always HttpError (see Kind). Nothing here logs request headers or bodies, so a
// credential in "Authorization" never reaches the log through this layer.
//
// Bounds: a successful body is capped (maxBodyBytes, HttpError{tooLarge} past it), an error body
// is kept up to kMaxErrorBodyBytes and the rest is not read, totalTimeout ends a request that
// drips too slowly for the receive time-out to notice (HttpError{receiveTimeout}), and redirects
// are followed only within the same origin (scheme, host and port), so the default headers, the
// credentials among them, never go to another server.

#include <QCoroAsyncGenerator>
#include <QCoroTask>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>

#include "net/http_error.h"
#include "net/http_request.h"

class QNetworkAccessManager;

namespace tidelo {

struct HttpClientOptions {
    QUrl baseUrl;
    HttpHeaders headers;
    // Zero means "no limit" for each of them.
    std::chrono::milliseconds connectTimeout{0};
    std::chrono::milliseconds sendTimeout{0};
    // The longest silence allowed from the moment the request is sent: until the answer starts,
    // and then between two pieces of the body (so a long stream that keeps talking never times out).
    std::chrono::milliseconds receiveTimeout{0};
    // The whole request, however steadily the answer drips (zero: no limit). Every client names it.
    std::chrono::milliseconds totalTimeout{0};
    // The most a successful answer's body may hold, in bytes. Every client names its own.
    qint64 maxBodyBytes = 1024 * 1024;
};

// May change a prepared request just before it is sent (e.g. add "Authorization").
using HttpRequestHook = std::function<void(HttpRequest&)>;
// Sees every failure except a cancellation. Return a response to complete the failed call with it
// (e.g. after renewing a token and repeating the request), std::nullopt to let the failure reach
// the caller, or throw to replace it. Runs on the event loop; may await.
using HttpErrorHook = std::function<QCoro::Task<std::optional<HttpResponse>>(HttpError)>;

class HttpClient {
public:
    // What an error answer's body keeps: enough for any JSON error object.
    static constexpr qint64 kMaxErrorBodyBytes = 64 * 1024;
    static constexpr int kMaxRedirects = 5;

    HttpClient(QNetworkAccessManager& network, HttpClientOptions options, HttpRequestHook onRequest = {},
               HttpErrorHook onError = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const QUrl& baseUrl() const { return options_.baseUrl; }
    void setBaseUrl(QUrl url) { options_.baseUrl = std::move(url); }
    const HttpClientOptions& options() const { return options_; }
    const HttpRequestHook& requestHook() const { return onRequest_; }
    const HttpErrorHook& errorHook() const { return onError_; }

    // Sends the request and returns the whole answer. Throws HttpError unless the status is 2xx
    // (or the error hook answered the failure).
    //
    // The client must outlive the call.
    QCoro::Task<HttpResponse> send(HttpRequest request);

    // Sends the request and yields the body piece by piece as it arrives. A non-2xx answer or a
    // failure before the first piece is thrown when the first piece is awaited (after the error
    // hook had its say; a response the hook gives back is yielded whole as one piece). A failure
    // mid-stream (time-out, reset, cancellation) is thrown from the next await. Stop early with the
    // request's HttpCancelToken, or by destroying the generator between pieces (aborts the reply).
    QCoro::AsyncGenerator<QByteArray> stream(HttpRequest request);

    // The request as it would go out: absolute URL, default headers, time-outs, request hook.
    HttpRequest prepare(HttpRequest request) const;

private:
    QNetworkAccessManager& network_;
    HttpClientOptions options_;
    HttpRequestHook onRequest_;
    HttpErrorHook onError_;
};

}  // namespace tidelo
