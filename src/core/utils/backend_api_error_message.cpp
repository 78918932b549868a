/*
 * Turns a caught exception into one Chinese sentence for the user. The exception_ptr overload
 * rethrows to recover the object, and the other overload reads the server's JSON only for an
 * HttpError other than 401. An unreadable body leaves both strings empty, so the choice falls
 * through to fixed texts.
 */
#include "utils/backend_api_error_message.h"

#include "net/http_error.h"
#include "utils/json.h"

namespace tidelo {

namespace {

const QString kGeneric = QStringLiteral("操作失败，请稍后重试");

struct ErrorBody {
    QString code;
    QString message;
};

// The backend's error body {"error": {"code": ..., "message": ...}}; anything else reads as empty.
ErrorBody readErrorBody(const HttpError& error) {
    ErrorBody out;
    if (!error.response()) return out;
    const QByteArray& body = error.response()->body;
    // With exceptions off, malformed JSON gives a discarded value, which fails the is_object()
    // test below.
    const auto json = nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (!json.is_object() || !json.contains("error") || !json["error"].is_object()) return out;
    const auto& e = json["error"];
    // Each member is checked alone: {"code": 5, "message": "x"} leaves code empty but keeps "x".
    if (e.contains("code") && e["code"].is_string())
        out.code = QString::fromStdString(e["code"].get<std::string>());
    // Shown to the user: a server may put anything there.
    if (e.contains("message") && e["message"].is_string())
        out.message = bodyExcerpt(QByteArray::fromStdString(e["message"].get<std::string>()));
    return out;
}

}  // namespace

QString backendApiErrorMessage(const std::exception& error) {
    const auto* http = dynamic_cast<const HttpError*>(&error);
    if (!http) return kGeneric;
    if (http->status() == 401) return QStringLiteral("未登录或登录已过期，请稍后再试");
    const ErrorBody body = readErrorBody(*http);
    if (body.code == QLatin1String("NOT_FOUND") && body.message.contains(QStringLiteral("短码")))
        return QStringLiteral("该好友短码不存在，请核对后重试");
    if (body.code == QLatin1String("VALIDATION_ERROR") && body.message.contains(QStringLiteral("自己")))
        return body.message;
    if (http->isNoAnswer()) return QStringLiteral("网络连接异常，请检查网络后重试");
    if (!body.message.isEmpty()) return body.message;
    return kGeneric;
}

QString backendApiErrorMessage(const std::exception_ptr& error) {
    try {
        // The pointer must not be null: rethrowing a null exception_ptr is undefined behaviour.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // Caught by reference, so the dynamic_cast to HttpError still sees the thrown type.
        return backendApiErrorMessage(e);
    } catch (...) {
        return kGeneric;
    }
}

}  // namespace tidelo
