/*
 * Builds requests, looks up and replaces headers without regard to case, and signals cancellation.
 * The factories fill in only method, address, query and body; headers, time-outs and the cancel
 * token keep their defaults for the caller to set.
 */
#include "net/http_request.h"

namespace tidelo {

namespace {

// The first match wins. An absent header and one with an empty value both give an empty array.
QByteArray findHeader(const HttpHeaders& headers, const QByteArray& name) {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

}  // namespace

void HttpCancelToken::cancel() {
    if (cancelled_) return;
    // Set before the signal, so slots see isCancelled() true and a nested cancel() returns at
    // once.
    cancelled_ = true;
    emit cancelRequested();
}

HttpRequest HttpRequest::get(QString url, QUrlQuery query) {
    HttpRequest r;
    r.url = std::move(url);
    r.query = std::move(query);
    return r;
}

HttpRequest HttpRequest::post(QString url, QByteArray body) {
    HttpRequest r;
    r.method = "POST";
    r.url = std::move(url);
    r.body = std::move(body);
    return r;
}

HttpRequest HttpRequest::put(QString url, QByteArray body) {
    HttpRequest r;
    r.method = "PUT";
    r.url = std::move(url);
    r.body = std::move(body);
    return r;
}

HttpRequest HttpRequest::del(QString url) {
    HttpRequest r;
    r.method = "DELETE";
    r.url = std::move(url);
    return r;
}

QByteArray HttpRequest::header(const QByteArray& name) const {
    return findHeader(headers, name);
}

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value) {
    // Removes every duplicate before appending, so setting "accept" on [Accept, Host] gives [Host,
    // accept].
    headers.removeIf([&](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

QByteArray HttpResponse::header(const QByteArray& name) const {
    return findHeader(headers, name);
}

}  // namespace tidelo
