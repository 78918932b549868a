#pragma once

#include <QString>
#include <optional>
#include <stdexcept>

#include "net/http_request.h"

namespace tidelo {

// The one failure type of HttpClient.
// The start of an answer's body as one line of text, for a message or the log: never more than
// `maxChars` characters (then "…"), whatever the server sent.
QString bodyExcerpt(const QByteArray& body, int maxChars = 200);

class HttpError : public std::runtime_error {
public:
    enum class Kind {
        connectTimeout,   // no connection within the connect time-out
        sendTimeout,      // connected, but the request was not fully written within the send time-out
        receiveTimeout,   // request sent, but the server stayed silent longer than the receive time-out
        connectionError,  // no answer at all: refused, reset, host not found, TLS failure...
        badResponse,      // an answer with a status outside 200..299; status() and response() kept
        cancelled,        // stopped through the request's HttpCancelToken
        tooLarge,         // a 2xx answer whose body grew past the request's maxBodyBytes
        unknown,          // anything else
    };

    HttpError(Kind kind, QString message, HttpRequest request, std::optional<HttpResponse> response = {});

    Kind kind() const { return kind_; }
    // For connectionError: the system's text, e.g. "Connection refused".
    const QString& message() const { return message_; }
    // The prepared request (absolute URL, hooks applied) that failed.
    const HttpRequest& request() const { return request_; }
    // Present for badResponse (and only then).
    const std::optional<HttpResponse>& response() const { return response_; }
    // The answer's status, 0 when there was no answer.
    int status() const { return response_ ? response_->status : 0; }
    // True for the kinds that mean "no answer at all" (the three time-outs and connectionError).
    bool isNoAnswer() const;

    static QString kindName(Kind kind);

private:
    Kind kind_;
    QString message_;
    HttpRequest request_;
    std::optional<HttpResponse> response_;
};

}  // namespace tidelo
