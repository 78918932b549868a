#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <QVariantMap>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace tidelo {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// Lets a caller stop a request or a stream from anywhere (e.g. a "stop" button while a chat
// answer streams). Cancelling aborts the underlying reply; the waiting send/stream then throws
// HttpError{cancelled}. One token may be shared by several requests; cancelling is final.
class HttpCancelToken : public QObject {
    Q_OBJECT
public:
    void cancel();
    bool isCancelled() const { return cancelled_; }

signals:
    void cancelRequested();

private:
    bool cancelled_ = false;
};

struct HttpRequest {
    QByteArray method = "GET";
    // Relative to the client's base URL (joined with exactly one "/": base "http://h/api/ai/" and
    // "/chat/completions" give "http://h/api/ai/chat/completions"), or an absolute http(s) URL.
    // Once the client has prepared a request (in the hooks and in HttpError::request()) this holds
    // the absolute URL, so the request can be repeated through any client unchanged.
    QString url;
    QUrlQuery query;
    // Set on top of the client's default headers (a header given here replaces the default).
    HttpHeaders headers;
    QByteArray body;
    // Per-request time-outs; unset ones take the client's values when the request is prepared,
    // so a request repeated through another client keeps the limits it started with.
    std::optional<std::chrono::milliseconds> connectTimeout;
    std::optional<std::chrono::milliseconds> sendTimeout;
    std::optional<std::chrono::milliseconds> receiveTimeout;
    // The whole request, from sending to the last byte of the answer, however steadily it drips.
    std::optional<std::chrono::milliseconds> totalTimeout;
    // The most a successful answer's body may hold (bytes); past it the request fails with
    // HttpError{tooLarge}. Error answers are always cut at HttpClient::kMaxErrorBodyBytes.
    std::optional<qint64> maxBodyBytes;
    // Free-form marks for hooks (e.g. "this is a repeat after a token renewal"). Never sent.
    QVariantMap extra;
    std::shared_ptr<HttpCancelToken> cancel;

    static HttpRequest get(QString url, QUrlQuery query = {});
    static HttpRequest post(QString url, QByteArray body = {});
    static HttpRequest put(QString url, QByteArray body);
    static HttpRequest del(QString url);

    // Case-insensitive; empty when absent.
    QByteArray header(const QByteArray& name) const;
    // Replaces any header of that name (case-insensitive).
    void setHeader(const QByteArray& name, const QByteArray& value);
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;
    QUrl url;

    QByteArray header(const QByteArray& name) const;
    QString text() const { return QString::fromUtf8(body); }
};

}  // namespace tidelo
