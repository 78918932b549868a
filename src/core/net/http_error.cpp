/*
 * Builds the text and answers the lookups of the exception that HttpClient reports failures with.
 * errorText composes the what() string, starting with the name from kindName, and the constructor
 * then keeps the same arguments for the getters.
 */
#include "net/http_error.h"

#include <QUrl>

namespace tidelo {

namespace {

// The log-safe summary of a failure: method, URL without credentials (there are none in our URLs,
// and headers and request bodies are never included), and for answers the start of the body.
std::string errorText(HttpError::Kind kind, const QString& message, const HttpRequest& request,
                      const std::optional<HttpResponse>& response) {
    QUrl url(request.url);
    url.setUserInfo({});
    QString text = HttpError::kindName(kind) + QStringLiteral(": ") + message + QStringLiteral(" (") +
                   QString::fromLatin1(request.method) + u' ' + url.toString() + u')';
    if (response && !response->body.isEmpty()) {
        // The cut is made in bytes before decoding, so a character split at byte 300 decodes to a
        // replacement character. simplified() then folds line breaks and runs of spaces, which
        // keeps the body on one line.
        QString body = QString::fromUtf8(response->body.left(300)).simplified();
        text += QStringLiteral(": ") + body;
    }
    return text.toStdString();
}

}  // namespace

// The base class is initialised before the fields, so errorText still reads message, request and
// response before they are moved from.
HttpError::HttpError(Kind kind, QString message, HttpRequest request, std::optional<HttpResponse> response)
    : std::runtime_error(errorText(kind, message, request, response)),
      kind_(kind),
      message_(std::move(message)),
      request_(std::move(request)),
      response_(std::move(response)) {}

bool HttpError::isNoAnswer() const {
    return kind_ == Kind::connectTimeout || kind_ == Kind::sendTimeout || kind_ == Kind::receiveTimeout ||
           kind_ == Kind::connectionError;
}

QString HttpError::kindName(Kind kind) {
    // Without a default label a compiler can point out a kind that has no name yet; the return
    // after the switch covers values outside the enum.
    switch (kind) {
        case Kind::connectTimeout:
            return QStringLiteral("connectTimeout");
        case Kind::sendTimeout:
            return QStringLiteral("sendTimeout");
        case Kind::receiveTimeout:
            return QStringLiteral("receiveTimeout");
        case Kind::connectionError:
            return QStringLiteral("connectionError");
        case Kind::badResponse:
            return QStringLiteral("badResponse");
        case Kind::cancelled:
            return QStringLiteral("cancelled");
        case Kind::unknown:
            return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}

}  // namespace tidelo
