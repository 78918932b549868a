/*
 * Sends HTTP requests over Qt's network stack and hands the answers to coroutines, either whole or
 * chunk by chunk. Each request is first completed with the client's defaults and its request hook,
 * then given to a ReplyDriver that starts it. The driver turns Qt signals into phase changes and
 * wake-ups; the coroutine loops on changed() and readAll() until finished(), then asks failure()
 * how it ended. That order matters, because failure() compares the bytes read with the announced
 * length. Failures other than cancellation go to the error hook, which may supply a replacement
 * answer, except once a stream has begun delivering a good answer.
 */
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
    // Sends at once, and keeps its own copy of the request because time-outs and error reports
    // need it later.
    ReplyDriver(QNetworkAccessManager& network, const HttpRequest& request) : request_(request) {
        QUrl url(request.url);
        if (!request.query.isEmpty()) {
            QUrlQuery merged(url);
            // Items are added to a query already in the URL, not put in its place; a name present
            // in both appears twice. They are taken fully encoded so that an escaped & inside a
            // value is not decoded into a separator.
            for (const auto& [k, v] : request.query.queryItems(QUrl::FullyEncoded)) merged.addQueryItem(k, v);
            url.setQuery(merged);
        }
        QNetworkRequest nr(url);
        for (const auto& [name, value] : request.headers) nr.setRawHeader(name, value);
        nr.setTransferTimeout(0);  // our own phase timers decide

        // The connection to cancelRequested further down hears only later signals, so a token
        // cancelled earlier must be checked here. Nothing is sent and reply_ stays null, which is
        // why the other methods test it; finished_ makes the caller's loop end without waiting.
        if (request.cancel && request.cancel->isCancelled()) {
            abortedAs_ = HttpError::Kind::cancelled;
            finished_ = true;
            return;
        }
        // An empty POST counts as withBody, which only selects the overload, but not as hasBody,
        // which means there are bytes to upload.
        const bool withBody = !request.body.isEmpty() || request.method != "GET";
        reply_ = withBody ? network.sendCustomRequest(nr, request.method, request.body)
                          : network.sendCustomRequest(nr, request.method);

        // Qt reports "request sent" once the head is out, before a large body is, so the end of
        // the send phase is taken from the upload progress when there is a body.
        const bool hasBody = !request.body.isEmpty();
        QObject::connect(reply_, &QNetworkReply::uploadProgress, &context_,
                         [this](qint64 sent, qint64 total) {
                             // Progress that arrives late must not move the phase back from
                             // receiving. For a 1000-byte body, 400 sent enters sending and 1000
                             // sent enters receiving. Progress in between leaves the timer
                             // running, so the send limit covers the whole upload. With an unknown
                             // total, receiving starts when the answer does.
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
        // Headers and each arrival of data enter receiving again, which restarts its timer. The
        // receive limit therefore bounds the silence between pieces, not the length of the whole
        // answer.
        QObject::connect(reply_, &QNetworkReply::metaDataChanged, &context_, [this] {
            enter(Phase::receiving);
            notify();
        });
        QObject::connect(reply_, &QNetworkReply::readyRead, &context_, [this] {
            enter(Phase::receiving);
            notify();
        });
        QObject::connect(reply_, &QNetworkReply::finished, &context_, [this] {
            // Set before notify(), so the resumed coroutine sees the end and leaves its loop.
            finished_ = true;
            timer_.stop();
            notify();
        });
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, &context_, [this] { expire(); });
        if (request.cancel) {
            QObject::connect(request.cancel.get(), &HttpCancelToken::cancelRequested, &context_,
                             [this] { abort(HttpError::Kind::cancelled); });
        }
        enter(Phase::connecting);
    }

    // Signals are disconnected before abort(), whose finished signal would otherwise run the
    // handlers during destruction. deleteLater() leaves the deletion to the event loop.
    ~ReplyDriver() {
        timer_.stop();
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
        // The order of the checks decides the kind. Our own abort comes first, since it also
        // leaves a Qt error on the reply. The status comes before Qt's error, since Qt reports an
        // error for a 404 too, and here that becomes badResponse with headers and body attached.
        if (abortedAs_) return HttpError(*abortedAs_, abortText(), request_);
        if (!reply_) return HttpError(HttpError::Kind::unknown, QStringLiteral("no reply"), request_);
        const int code = status();
        if (code != 0 && (code < 200 || code > 299)) {
            HttpResponse r = response();
            r.body = body;
            return HttpError(HttpError::Kind::badResponse, QStringLiteral("status %1").arg(code), request_,
                             std::move(r));
        }
        const QNetworkReply::NetworkError e = reply_->error();
        // Even without an error the length is checked, so a cut-off answer is reported as a
        // connection error.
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
        // Dereferences abortedAs_, so it may be called only after an abort has been recorded.
        switch (*abortedAs_) {
            case HttpError::Kind::connectTimeout:
                return describeTimeout("connect",
                                       request_.connectTimeout.value_or(std::chrono::milliseconds(0)));
            case HttpError::Kind::sendTimeout:
                return describeTimeout("send", request_.sendTimeout.value_or(std::chrono::milliseconds(0)));
            case HttpError::Kind::receiveTimeout:
                return describeTimeout("receive",
                                       request_.receiveTimeout.value_or(std::chrono::milliseconds(0)));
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
        // The first reason wins, and a request that has already finished is not turned into a
        // cancelled one.
        if (finished_ || abortedAs_) return;
        // Recorded before reply_->abort(), because the finished signal it emits may lead straight
        // to the code that reports the failure.
        abortedAs_ = why;
        timer_.stop();
        if (reply_) reply_->abort();  // emits finished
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
    // The network manager is the reply's parent and may delete it; the QPointer then becomes null
    // instead of dangling.
    QPointer<QNetworkReply> reply_;
    QTimer timer_;
    QObject context_;
    Phase phase_ = Phase::connecting;
    std::optional<HttpError::Kind> abortedAs_;
    bool finished_ = false;
    bool pending_ = false;
    bool resumeQueued_ = false;
    qint64 received_ = 0;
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

// A request's own headers and time-outs win over the client's defaults. The hook runs last, so it
// sees the completed request and its changes are final.
HttpRequest HttpClient::prepare(HttpRequest request) const {
    request.url = joinUrl(options_.baseUrl, request.url);
    for (const auto& [name, value] : options_.headers)
        if (!hasHeader(request.headers, name)) request.headers.append({name, value});
    if (!request.connectTimeout) request.connectTimeout = options_.connectTimeout;
    if (!request.sendTimeout) request.sendTimeout = options_.sendTimeout;
    if (!request.receiveTimeout) request.receiveTimeout = options_.receiveTimeout;
    if (onRequest_) onRequest_(request);
    return request;
}

namespace {

// Takes the request by value so that the coroutine frame holds its own copy while suspended.
QCoro::Task<HttpResponse> performWhole(QNetworkAccessManager& network, HttpRequest request) {
    ReplyDriver driver(network, request);
    QByteArray body;
    while (!driver.finished()) {
        co_await driver.changed();
        body += driver.readAll();
    }
    // Picks up data still unread when the loop ends, including when it never ran; failure() needs
    // the full count.
    body += driver.readAll();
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
    // Nothing has been yielded at this point, so the hook can still replace the answer as a whole.
    if (!driver.hasStatus() || driver.status() < 200 || driver.status() > 299) {
        // No answer, or an error answer: collect it whole and hand it to the error hook.
        QByteArray body = driver.readAll();
        while (!driver.finished()) {
            co_await driver.changed();
            body += driver.readAll();
        }
        failure = driver.failure(body);
        // Covers a reply that ended with neither a status nor an error; it must not pass for an
        // empty success.
        if (!failure) failure = HttpError(HttpError::Kind::unknown, QStringLiteral("no answer"), prepared);
    }
    if (failure) {
        if (failure->kind() == HttpError::Kind::cancelled || !onError_) throw std::move(*failure);
        std::optional<HttpResponse> answer = co_await onError_(*failure);
        if (!answer) throw std::move(*failure);
        // The replacement arrives as one chunk, or as none when its body is empty.
        if (!answer->body.isEmpty()) co_yield answer->body;
        co_return;
    }

    while (true) {
        // Reading comes before the finished check, so data that arrived with the last signal is
        // delivered before the stream ends. After a yield the loop reads again, since more may
        // have come while the consumer was busy.
        QByteArray chunk = driver.readAll();
        if (!chunk.isEmpty()) {
            co_yield chunk;
            continue;
        }
        if (driver.finished()) {
            // Chunks may already be with the consumer, so a late failure is thrown directly and
            // does not go through the hook.
            if (auto end = driver.failure({})) throw std::move(*end);
            co_return;
        }
        co_await driver.changed();
    }
}

}  // namespace tidelo
