#include "net/http_client.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <coroutine>

namespace tidelo {

namespace {

// Header names are case-insensitive in HTTP, so a request's own "content-type" must keep a default
// "Content-Type" from being added beside it.
bool hasHeader(const HttpHeaders& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool isAbsoluteHttpUrl(const QString& url) {
    return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// Joins with exactly one slash: a base ending in /v1 with "chat", or in /v1/ with "/chat", both
// give /v1/chat. Resolving as a relative URL would instead drop v1. An absolute path ignores the
// base.
QString joinUrl(const QUrl& base, const QString& path) {
    if (isAbsoluteHttpUrl(path) || base.isEmpty()) return path;
    QString joined = base.toString();
    if (path.isEmpty()) return joined;
    const bool baseSlash = joined.endsWith(u'/');
    const bool pathSlash = path.startsWith(u'/');
    if (baseSlash && pathSlash) return joined + path.mid(1);
    if (!baseSlash && !pathSlash) return joined + u'/' + path;
    return joined + path;
}

QString describeTimeout(const char* what, std::chrono::milliseconds limit) {
    return QStringLiteral("%1 time-out after %2 ms").arg(QLatin1String(what)).arg(limit.count());
}

// ---------------------------------------------------------------------------------------------
// One reply in flight: owns the QNetworkReply, enforces the three time-outs by phase, and wakes
// the awaiting coroutine on every change (headers, data, end). QCoro's reply awaitables wait for
// one signal each; the phase timers here need a wake-up on every one of them.

class ReplyDriver {
public:
    ReplyDriver(QNetworkAccessManager& network, const HttpRequest& request) : request_(request) {
        QUrl url(request.url);
        if (!request.query.isEmpty()) {
            QUrlQuery merged(url);
            for (const auto& [k, v] : request.query.queryItems(QUrl::FullyEncoded)) merged.addQueryItem(k, v);
            url.setQuery(merged);
        }
        QNetworkRequest nr(url);
        for (const auto& [name, value] : request.headers) nr.setRawHeader(name, value);
        nr.setTransferTimeout(0);  // our own phase timers decide
        // Qt's default follows a redirect to any other server with every raw header, the
        // credentials among them: only the same scheme, host and port are followed here.
        nr.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
        nr.setMaximumRedirectsAllowed(HttpClient::kMaxRedirects);

        if (request.cancel && request.cancel->isCancelled()) {
            abortedAs_ = HttpError::Kind::cancelled;
            finished_ = true;
            return;
        }
        const bool withBody = !request.body.isEmpty() || request.method != "GET";
        reply_ = withBody ? network.sendCustomRequest(nr, request.method, request.body)
                          : network.sendCustomRequest(nr, request.method);
        // Qt stops reading the socket while this much waits unread, so a server that sends faster
        // than the caller reads does not fill memory.
        reply_->setReadBufferSize(kReadBufferBytes);

        // Qt reports "request sent" once the head is out, before a large body is, so the end of
        // the send phase is taken from the upload progress when there is a body.
        const bool hasBody = !request.body.isEmpty();
        QObject::connect(reply_, &QNetworkReply::uploadProgress, &context_,
                         [this](qint64 sent, qint64 total) {
                             if (phase_ == Phase::receiving || sent <= 0) return;
                             if (total > 0 && sent >= total)
                                 enter(Phase::receiving);
                             else if (phase_ == Phase::connecting)
                                 enter(Phase::sending);
                         });
        QObject::connect(reply_, &QNetworkReply::requestSent, &context_, [this, hasBody] {
            if (phase_ == Phase::receiving) return;
            if (!hasBody)
                enter(Phase::receiving);
            else if (phase_ == Phase::connecting)
                enter(Phase::sending);
        });
        QObject::connect(reply_, &QNetworkReply::metaDataChanged, &context_, [this] {
            // Qt's HTTP thread takes the limit only once its own reply exists, which it may not
            // yet when the request is made: said again with the answer's head.
            if (!limitRepeated_) {
                limitRepeated_ = true;
                reply_->setReadBufferSize(kReadBufferBytes);
            }
            enter(Phase::receiving);
            notify();
        });
        QObject::connect(reply_, &QNetworkReply::readyRead, &context_, [this] {
            enter(Phase::receiving);
            notify();
        });
        QObject::connect(reply_, &QNetworkReply::finished, &context_, [this] {
            finished_ = true;
            timer_.stop();
            notify();
        });
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, &context_, [this] { expire(); });
        if (request.totalTimeout && request.totalTimeout->count() > 0) {
            deadline_.setSingleShot(true);
            QObject::connect(&deadline_, &QTimer::timeout, &context_, [this] {
                deadlineHit_ = true;
                abort(HttpError::Kind::receiveTimeout);
            });
            deadline_.start(*request.totalTimeout);
        }
        if (request.cancel) {
            QObject::connect(request.cancel.get(), &HttpCancelToken::cancelRequested, &context_,
                             [this] { abort(HttpError::Kind::cancelled); });
        }
        enter(Phase::connecting);
    }

    ~ReplyDriver() {
        timer_.stop();
        deadline_.stop();
        if (reply_) {
            QObject::disconnect(reply_, nullptr, &context_, nullptr);
            if (!reply_->isFinished()) reply_->abort();
            reply_->deleteLater();
        }
    }

    ReplyDriver(const ReplyDriver&) = delete;
    ReplyDriver& operator=(const ReplyDriver&) = delete;

    // Awaitable: resumes after the next change (immediately when one happened since the last wait).
    auto changed() {
        struct Awaiter {
            ReplyDriver* d;
            // pending_ remembers a change that came while the coroutine was running. Without it,
            // data arriving between a read and the next wait would leave the coroutine asleep.
            bool await_ready() const noexcept { return d->pending_; }
            // There is room for one handle, so only one coroutine may wait on a driver at a time.
            void await_suspend(std::coroutine_handle<> h) noexcept { d->waiter_ = h; }
            void await_resume() const noexcept { d->pending_ = false; }
        };
        return Awaiter{this};
    }

    bool finished() const { return finished_; }
    bool hasStatus() const { return status() != 0; }
    int status() const {
        // 0 stands for "no status yet" as well as for "no reply".
        if (!reply_) return 0;
        const QVariant v = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return v.isValid() ? v.toInt() : 0;
    }
    QByteArray readAll() {
        if (!reply_ || !reply_->isOpen()) return {};
        QByteArray data = reply_->readAll();
        // The count feeds truncated(), so the answer must be read through this method and read to
        // the end before failure() is called.
        received_ += data.size();
        return data;
    }

    // Reads what has arrived onto `body`, at most `room` more bytes (negative: no limit). Past it
    // the reply is aborted: a successful answer then fails as too large; an error answer keeps
    // what fits.
    void readInto(QByteArray& body, qint64 room, qint64 cap) {
        QByteArray data = readAll();
        if (data.isEmpty()) return;
        if (room < 0 || data.size() <= room) {
            body += data;
            return;
        }
        body += QByteArrayView(data).first(room);
        const int code = status();
        if (code >= 200 && code <= 299) {
            tooLargeCap_ = cap;
            abort(HttpError::Kind::tooLarge);
        } else {
            abort(HttpError::Kind::cancelled);
            errorBodyCut_ = true;
        }
    }

    HttpResponse response() const {
        HttpResponse r;
        r.status = status();
        if (reply_) {
            for (const auto& [k, v] : reply_->rawHeaderPairs()) r.headers.append({k, v});
            r.url = reply_->url();
        }
        return r;
    }

    // The failure of a finished reply, if any. `body` is what the caller has read of the answer.
    std::optional<HttpError> failure(const QByteArray& body) const {
        if (abortedAs_ && !errorBodyCut_) return HttpError(*abortedAs_, abortText(), request_);
        if (!reply_) return HttpError(HttpError::Kind::unknown, QStringLiteral("no reply"), request_);
        const int code = status();
        if (code != 0 && (code < 200 || code > 299)) {
            HttpResponse r = response();
            r.body = body;
            return HttpError(HttpError::Kind::badResponse, QStringLiteral("status %1").arg(code), request_,
                             std::move(r));
        }
        if (errorBodyCut_) return HttpError(HttpError::Kind::unknown, QStringLiteral("no answer"), request_);
        const QNetworkReply::NetworkError e = reply_->error();
        if (e == QNetworkReply::NoError) {
            if (truncated())
                return HttpError(HttpError::Kind::connectionError,
                                 QStringLiteral("Connection closed before the whole answer arrived"),
                                 request_);
            return std::nullopt;
        }
        return HttpError(kindOf(e), reply_->errorString(), request_);
    }

private:
    enum class Phase { connecting, sending, receiving };

    // Qt sometimes ends a reply without an error when the peer closes the connection before the
    // announced Content-Length arrived; a cut-off body must not pass for a whole one. (Not
    // checkable for compressed answers, whose length counts the compressed bytes.)
    bool truncated() const {
        const QByteArray encoding = reply_->rawHeader("Content-Encoding");
        if (!encoding.isEmpty() && encoding.compare("identity", Qt::CaseInsensitive) != 0) return false;
        // A HEAD answer may announce a length without carrying a body, and an answer without
        // Content-Length has nothing to compare with.
        if (request_.method == "HEAD" || !reply_->hasRawHeader("Content-Length")) return false;
        bool ok = false;
        const qint64 announced = reply_->rawHeader("Content-Length").toLongLong(&ok);
        // With 1000 announced and 600 read the answer is cut off. A length that does not parse
        // counts as unknown, not as a failure.
        return ok && received_ < announced;
    }

    static HttpError::Kind kindOf(QNetworkReply::NetworkError e) {
        // These two are picked out first because their codes lie below 100 and would otherwise
        // fall into the connection range.
        switch (e) {
            case QNetworkReply::TimeoutError:
                return HttpError::Kind::receiveTimeout;
            case QNetworkReply::OperationCanceledError:
                return HttpError::Kind::cancelled;
            default:
                break;
        }
        // Qt numbers network-layer failures below 100 and proxy failures from 101 to 199.
        if ((e > 0 && e < 100) || (e > 100 && e < 200)) return HttpError::Kind::connectionError;
        return HttpError::Kind::unknown;
    }

    QString abortText() const {
        if (deadlineHit_)
            return describeTimeout("overall", request_.totalTimeout.value_or(std::chrono::milliseconds(0)));
        switch (*abortedAs_) {
            case HttpError::Kind::connectTimeout:
                return describeTimeout("connect",
                                       request_.connectTimeout.value_or(std::chrono::milliseconds(0)));
            case HttpError::Kind::sendTimeout:
                return describeTimeout("send", request_.sendTimeout.value_or(std::chrono::milliseconds(0)));
            case HttpError::Kind::receiveTimeout:
                return describeTimeout("receive",
                                       request_.receiveTimeout.value_or(std::chrono::milliseconds(0)));
            case HttpError::Kind::tooLarge:
                return QStringLiteral("answer larger than %1 bytes").arg(tooLargeCap_);
            default:
                return QStringLiteral("request cancelled");
        }
    }

    // Entering a phase restarts the timer with that phase's limit, even when the phase is already
    // current.
    void enter(Phase phase) {
        phase_ = phase;
        std::optional<std::chrono::milliseconds> limit;
        switch (phase) {
            case Phase::connecting:
                limit = request_.connectTimeout;
                break;
            case Phase::sending:
                limit = request_.sendTimeout;
                break;
            case Phase::receiving:
                limit = request_.receiveTimeout;
                break;
        }
        timer_.stop();
        // A missing, zero or negative limit means no time-out. A finished reply gets no timer, so
        // it cannot expire afterwards.
        if (!finished_ && limit && limit->count() > 0) timer_.start(*limit);
    }

    void expire() {
        switch (phase_) {
            case Phase::connecting:
                abort(HttpError::Kind::connectTimeout);
                break;
            case Phase::sending:
                abort(HttpError::Kind::sendTimeout);
                break;
            case Phase::receiving:
                abort(HttpError::Kind::receiveTimeout);
                break;
        }
    }

    void abort(HttpError::Kind why) {
        if (finished_ || abortedAs_) return;
        abortedAs_ = why;
        timer_.stop();
        deadline_.stop();
        if (reply_) reply_->abort();  // emits finished
        finished_ = true;
        notify();
    }

    // Resumes the waiting coroutine from the event loop, never from inside a reply's signal, so
    // the coroutine may delete the reply safely.
    void notify() {
        pending_ = true;
        // Without a waiter the flag alone is enough. With one, several signals in a row queue a
        // single resume.
        if (!waiter_ || resumeQueued_) return;
        resumeQueued_ = true;
        // context_ is the receiver, so a queued call is dropped if the driver is destroyed first.
        // The handle is taken out of waiter_ before resuming, because the coroutine may wait again
        // or destroy this driver; nothing after resume() touches a member.
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                resumeQueued_ = false;
                if (auto h = std::exchange(waiter_, {})) h.resume();
            },
            Qt::QueuedConnection);
    }

    HttpRequest request_;
    QPointer<QNetworkReply> reply_;
    static constexpr qint64 kReadBufferBytes = 256 * 1024;

    QTimer timer_;
    QTimer deadline_;
    QObject context_;
    Phase phase_ = Phase::connecting;
    std::optional<HttpError::Kind> abortedAs_;
    bool finished_ = false;
    bool pending_ = false;
    bool resumeQueued_ = false;
    qint64 received_ = 0;
    qint64 tooLargeCap_ = 0;
    bool deadlineHit_ = false;
    bool errorBodyCut_ = false;
    bool limitRepeated_ = false;  // an error answer's body was cut at its cap and the rest dropped
    std::coroutine_handle<> waiter_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// HttpClient

HttpClient::HttpClient(QNetworkAccessManager& network, HttpClientOptions options, HttpRequestHook onRequest,
                       HttpErrorHook onError)
    : network_(network),
      options_(std::move(options)),
      onRequest_(std::move(onRequest)),
      onError_(std::move(onError)) {}

HttpClient::~HttpClient() = default;

HttpRequest HttpClient::prepare(HttpRequest request) const {
    request.url = joinUrl(options_.baseUrl, request.url);
    for (const auto& [name, value] : options_.headers)
        if (!hasHeader(request.headers, name)) request.headers.append({name, value});
    if (!request.connectTimeout) request.connectTimeout = options_.connectTimeout;
    if (!request.sendTimeout) request.sendTimeout = options_.sendTimeout;
    if (!request.receiveTimeout) request.receiveTimeout = options_.receiveTimeout;
    if (!request.totalTimeout) request.totalTimeout = options_.totalTimeout;
    if (!request.maxBodyBytes) request.maxBodyBytes = options_.maxBodyBytes;
    if (onRequest_) onRequest_(request);
    return request;
}

namespace {

// A successful answer's cap in bytes; negative: none.
qint64 capOf(const HttpRequest& request) {
    const qint64 cap = request.maxBodyBytes.value_or(0);
    return cap > 0 ? cap : -1;
}

QCoro::Task<HttpResponse> performWhole(QNetworkAccessManager& network, HttpRequest request) {
    ReplyDriver driver(network, request);
    QByteArray body;
    const auto read = [&] {
        const int code = driver.status();
        const qint64 cap = code == 0 || (code >= 200 && code <= 299) ? capOf(request) : HttpClient::kMaxErrorBodyBytes;
        driver.readInto(body, cap < 0 ? -1 : std::max<qint64>(0, cap - body.size()), cap);
    };
    while (!driver.finished()) {
        co_await driver.changed();
        read();
    }
    read();
    if (auto failure = driver.failure(body)) throw std::move(*failure);
    HttpResponse response = driver.response();
    response.body = std::move(body);
    co_return response;
}

}  // namespace

QCoro::Task<HttpResponse> HttpClient::send(HttpRequest request) {
    HttpRequest prepared = prepare(std::move(request));
    std::optional<HttpError> failure;
    try {
        co_return co_await performWhole(network_, prepared);
    } catch (const HttpError& e) {
        // Cancellation skips the hook, and without a hook the error goes on unchanged.
        if (e.kind() == HttpError::Kind::cancelled || !onError_) throw;
        // co_await is not allowed inside a catch handler, so the error is copied out and the hook
        // awaited below.
        failure = e;
    }
    std::optional<HttpResponse> answer = co_await onError_(*failure);
    // An answer from the hook replaces the failure; without one the original error is thrown.
    if (answer) co_return std::move(*answer);
    throw std::move(*failure);
}

QCoro::AsyncGenerator<QByteArray> HttpClient::stream(HttpRequest request) {
    HttpRequest prepared = prepare(std::move(request));
    ReplyDriver driver(network_, prepared);

    while (!driver.finished() && !driver.hasStatus()) co_await driver.changed();

    std::optional<HttpError> failure;
    if (!driver.hasStatus() || driver.status() < 200 || driver.status() > 299) {
        // No answer, or an error answer: collect it whole and hand it to the error hook.
        QByteArray body;
        const auto read = [&] {
            driver.readInto(body, std::max<qint64>(0, kMaxErrorBodyBytes - body.size()), kMaxErrorBodyBytes);
        };
        read();
        while (!driver.finished()) {
            co_await driver.changed();
            read();
        }
        failure = driver.failure(body);
        if (!failure) failure = HttpError(HttpError::Kind::unknown, QStringLiteral("no answer"), prepared);
    }
    if (failure) {
        if (failure->kind() == HttpError::Kind::cancelled || !onError_) throw std::move(*failure);
        std::optional<HttpResponse> answer = co_await onError_(*failure);
        if (!answer) throw std::move(*failure);
        if (!answer->body.isEmpty()) co_yield answer->body;
        co_return;
    }

    const qint64 cap = capOf(prepared);
    qint64 streamed = 0;
    while (true) {
        QByteArray chunk;
        driver.readInto(chunk, cap < 0 ? -1 : cap - streamed, cap);
        if (!chunk.isEmpty()) {
            streamed += chunk.size();
            co_yield chunk;
            continue;
        }
        if (driver.finished()) {
            if (auto end = driver.failure({})) throw std::move(*end);
            co_return;
        }
        co_await driver.changed();
    }
}

}  // namespace tidelo
