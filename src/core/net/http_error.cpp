#include "net/http_error.h"

#include <QUrl>
#include <algorithm>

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
        text += QStringLiteral(": ") + bodyExcerpt(response->body);
    }
    return text.toStdString();
}

}  // namespace

QString bodyExcerpt(const QByteArray& body, int maxChars) {
    // A few bytes more than needed, so the last character is whole; a cut one decodes to U+FFFD.
    QString text = QString::fromUtf8(body.left(qsizetype(maxChars) * 4 + 4)).simplified();
    if (text.size() <= maxChars && body.size() <= qsizetype(maxChars) * 4 + 4) return text;
    qsizetype cut = std::min<qsizetype>(maxChars, text.size());
    if (cut > 0 && text[cut - 1].isHighSurrogate()) --cut;
    return text.left(cut) + QStringLiteral("…");
}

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
        case Kind::tooLarge:
            return QStringLiteral("tooLarge");
        case Kind::unknown:
            return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}

}  // namespace tidelo
