/*
 * Sends a conversation to the model and hands back the streamed answer as a sequence of events.
 * open() loads the backend's credentials, then the config, then builds the service, whose client
 * follows the chosen route. sendMessageStream() posts the request, feeds the pieces it receives to
 * an AiStreamParser and turns transport failures and size limits into an AiError event with a text
 * for the user. Running streams leave weak cancel tokens in a shared list, through which
 * cancelRequests() and dispose() stop them. collectAnswer() drains one such stream into a single
 * result.
 */
#include "ai/ai_service.h"

#include <QTimer>
#include <utility>

#include "ai/ai_stream_parser.h"
#include "app_core.h"
#include "net/http_client.h"
#include "services/backend_api_service.h"
#include "utils/log.h"

namespace tidelo {

using nlohmann::ordered_json;

const QString AiService::kMissingKeyMessage = QStringLiteral("API Key 未配置，请在设置中配置 Key 或启用后端代理");
// The sizes in this text and the next are written out by hand, so a change of kMaxAnswerBytes or
// kMaxStreamBytes needs a change here as well.
const QString AiService::kAnswerTooLongMessage = QStringLiteral("回答过长（超过 256 KB），已停止接收");
const QString AiService::kStreamTooLargeMessage = QStringLiteral("回答数据过多（超过 4 MB），已停止接收");

namespace {

const QString kDirectPath = QStringLiteral("/v1/chat/completions");
const QString kProxyPath = QStringLiteral("chat");
constexpr int kLoggedContentLength = 60;

QString jsonText(const ordered_json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
}

// The first `limit` characters (whole code points, never half a surrogate pair), then "...".
QString shortened(const QString& text, int limit) {
    // Counting code points makes an emoji stored as two QChars count as one. With a limit of 60, a
    // text of 60 comes back whole and one of 61 becomes 60 plus the dots.
    const QList<uint> codePoints = text.toUcs4();
    if (codePoints.size() <= limit) return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), limit) + QStringLiteral("...");
}

// "error"."message" of a JSON error answer, if there is one.
std::optional<QString> serverMessage(const QByteArray& body) {
    if (body.isEmpty()) return std::nullopt;
    // With exceptions switched off, a body that is not JSON yields a discarded value, which the
    // object test below turns away.
    const auto json = ordered_json::parse(body.toStdString(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    const auto error = json.find("error");
    if (error == json.end() || !error->is_object()) return std::nullopt;
    const auto message = error->find("message");
    if (message == error->end() || !message->is_string()) return std::nullopt;
    // Said to the user and logged: a server may put anything there.
    return bodyExcerpt(QByteArray::fromStdString(message->get<std::string>()));
}

QString timeoutMessage() { return QStringLiteral("网络超时，请检查网络连接"); }

QString statusMessage(int status, const std::optional<QString>& server) {
    // Added for status 400 and the default case; 401 and 429 keep their fixed advice. Status 500
    // with the server text "busy" ends in "(500): busy".
    const QString detail = server ? QStringLiteral(": ") + *server : QString();
    switch (status) {
        case 401:
            return QStringLiteral("API Key 无效或已过期，请在设置中更换 Key");
        case 400:
            return QStringLiteral("API 请求格式错误") + detail;
        case 429:
            return QStringLiteral("请求太频繁，请稍后再试");
        default:
            return QStringLiteral("API 错误 (%1)").arg(status) + detail;
    }
}

}  // namespace

// The client is built from `config_`, because `config` has already been moved from; this relies on
// `config_` being declared before `client_`.
AiService::AiService(AiConfig config, QNetworkAccessManager& network, BackendApiService& backend)
    : config_(std::move(config)),
      client_(config_.useBackendProxy ? backend.createProxyClient() : makeDirectClient(config_, network)) {}

AiService::Sources AiService::sourcesOf(AppCore& core) {
    return {core.prefs(), core.secureStore(), core.backendApi(), core.network()};
}

QCoro::Task<std::unique_ptr<AiService>> AiService::open(Sources sources) {
    // The backend's proxy needs the session's token on every request it sends.
    co_await sources.backend.loadCredentials();
    // The route choice asks the backend whether it is signed in, so this has to come after the
    // credentials are loaded.
    auto loading = AiConfig::load(sources.prefs, sources.secureStore, sources.backend);
    AiConfig config = co_await std::move(loading);
    co_return std::make_unique<AiService>(std::move(config), sources.network, sources.backend);
}

// Uses a ready-made client. It has to suit the route in `config`, since the path and the request
// body are still chosen by `useBackendProxy`.
AiService::AiService(AiConfig config, std::unique_ptr<HttpClient> client)
    : config_(std::move(config)), client_(std::move(client)) {}

AiService::~AiService() = default;

std::unique_ptr<HttpClient> AiService::makeDirectClient(const AiConfig& config, QNetworkAccessManager& network) {
    HttpClientOptions options;
    options.baseUrl = QUrl(config.baseUrl);
    // With an empty key the header would carry a bare "Bearer ", but sendMessageStream() gives up
    // before sending in that case.
    options.headers = {{"Authorization", "Bearer " + config.apiKey.toUtf8()}, {"Content-Type", "application/json"}};
    options.connectTimeout = kConnectTimeout;
    options.receiveTimeout = kReceiveTimeout;
    options.totalTimeout = kTotalTimeout;
    // The parser stops the answer at kMaxStreamBytes with its own message before this.
    options.maxBodyBytes = 2 * kMaxStreamBytes;
    return std::make_unique<HttpClient>(network, std::move(options));
}

void AiService::cancelRequests() {
    // Moved out first: a cancellation may resume a stream that starts another request.
    const auto running = std::exchange(running_, {});
    // The list holds weak references: the token of a stream that has finished no longer locks and
    // is skipped.
    for (const auto& weak : running)
        if (const auto token = weak.lock()) token->cancel();
}

// A stream still winding down keeps its own shared hold on the client, so dropping ours does not
// pull it away underneath. Later calls to sendMessageStream() yield an error instead of sending.
void AiService::dispose() {
    cancelRequests();
    client_.reset();
}

// Applies to requests started afterwards. The receive value also sets how long a started stream
// may go without a piece of the answer.
void AiService::setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds receive) {
    connectTimeout_ = connect;
    receiveTimeout_ = receive;
}

// The proxy route leaves out the model and "tool_choice". An empty or non-array `tools` drops both
// tool fields, so a plain chat never carries an empty list.
ordered_json AiService::requestBody(const AiConfig& config, const ordered_json& messages, const ordered_json& tools) {
    const bool withTools = tools.is_array() && !tools.empty();
    ordered_json body = ordered_json::object();
    if (!config.useBackendProxy) body["model"] = config.model.toStdString();
    body["messages"] = messages;
    if (withTools) body["tools"] = tools;
    if (withTools && !config.useBackendProxy) body["tool_choice"] = "auto";
    body["temperature"] = config.temperature;
    body["max_tokens"] = config.maxTokens;
    body["stream"] = true;
    return body;
}

void AiService::logRequest(const QString& path, const ordered_json& messages) const {
    log::line(QStringLiteral("=== %1 API Request ===")
                  .arg(config_.useBackendProxy ? QStringLiteral("Backend Proxy") : QStringLiteral("DeepSeek")));
    log::line(QStringLiteral("endpoint: %1, messages count: %2").arg(path).arg(messages.size()));
    if (!messages.is_array()) return;
    for (const auto& m : messages) {
        if (!m.is_object()) continue;
        const QString role = m.contains("role") ? jsonText(m["role"]) : QStringLiteral("null");
        const auto content = m.find("content");
        // Missing or null content is logged as a bare null, which keeps it apart from the quoted
        // text "null".
        const QString c = (content == m.end() || content->is_null())
                              ? QStringLiteral("null")
                              : u'"' + shortened(jsonText(*content), kLoggedContentLength) + u'"';
        QString line = QStringLiteral("  [%1] content=%2").arg(role, c);
        if (const auto calls = m.find("tool_calls"); calls != m.end() && !calls->is_null()) {
            line += QStringLiteral(" tool_calls=%1").arg(calls->is_array() ? calls->size() : 1);
        }
        if (const auto id = m.find("tool_call_id"); id != m.end() && !id->is_null()) {
            line += QStringLiteral(" tool_call_id=") + jsonText(*id);
        }
        log::line(line);
    }
}

// Rethrowing is how a stored exception is sorted by type, so `error` must not be null. If the
// server answered at all, its status decides the message; the kind of failure matters only without
// a response.
QString AiService::errorMessage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& e) {
        if (const auto& response = e.response()) {
            const auto server = serverMessage(response->body);
            // The last two texts go in through one arg() call: a "%3" inside the server's message
            // is then left as it is and not taken for a placeholder.
            log::line(QStringLiteral("DeepSeek API %1 error: %2\nraw: %3")
                          .arg(response->status)
                          .arg(server.value_or(QStringLiteral("null")), bodyExcerpt(response->body)));
            return statusMessage(response->status, server);
        }
        if (e.kind() == HttpError::Kind::connectTimeout || e.kind() == HttpError::Kind::receiveTimeout) {
            return timeoutMessage();
        }
        if (e.message().contains(QLatin1String("Connection refused"))) {
            return QStringLiteral(
                "无法连接后端（Connection refused）。请在构建时用 BACKEND_URL 设置指向线上后端，"
                "或在本机启动监听 3000 端口的本地后端后重试。");
        }
        return QStringLiteral("网络错误：") + (e.message().isEmpty() ? QStringLiteral("未知错误") : e.message());
    } catch (const std::exception& e) {
        return QStringLiteral("未知错误：") + QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("未知错误：unexpected failure");
    }
}

QString AiService::stalledMessage() {
    log::line(QStringLiteral("AI answer stopped: nothing but keep-alives or empty pieces for too long"));
    return timeoutMessage();
}

// Any reason but the two size limits is reported as invalid UTF-8, so a new Stop value needs a
// case of its own.
QString AiService::stopMessage(AiStreamParser::Stop why) {
    switch (why) {
        case AiStreamParser::Stop::answerTooLong:
            log::line(QStringLiteral("AI answer stopped: more than %1 bytes of answer").arg(kMaxAnswerBytes));
            return kAnswerTooLongMessage;
        case AiStreamParser::Stop::bodyTooLarge:
            log::line(QStringLiteral("AI answer stopped: more than %1 bytes received").arg(kMaxStreamBytes));
            return kStreamTooLargeMessage;
        default:
            log::line(QStringLiteral("AI answer decode error: a line of the answer is not valid UTF-8"));
            return QStringLiteral("未知错误：AI 返回的内容不是有效的 UTF-8 文本");
    }
}

// Read when sendMessageStream() builds its parser, so set it before the stream is started.
void AiService::setStreamLimit(qsizetype bytes) { streamLimit_ = bytes; }

// The arguments are taken by value because the body first runs when the caller asks for the first
// event, by which time the caller's own objects may be gone.
QCoro::AsyncGenerator<AiStreamEvent> AiService::sendMessageStream(ordered_json messages, ordered_json tools) {
    if (!config_.useBackendProxy && config_.apiKey.isEmpty()) {
        co_yield AiError{kMissingKeyMessage};
        co_return;
    }
    if (!client_) {
        co_yield AiError{QStringLiteral("未知错误：AI 服务已关闭")};
        co_return;
    }

    const QString path = config_.useBackendProxy ? kProxyPath : kDirectPath;
    HttpRequest request = HttpRequest::post(path, QByteArray::fromStdString(requestBody(config_, messages, tools).dump()));
    if (connectTimeout_) request.connectTimeout = connectTimeout_;
    if (receiveTimeout_) request.receiveTimeout = receiveTimeout_;
    logRequest(path, messages);

    // This stream's own hold on the client and its way to be stopped by cancelRequests().
    const std::shared_ptr<HttpClient> client = client_;
    request.cancel = std::make_shared<HttpCancelToken>();
    // Without this sweep the list would grow by one dead entry per request for as long as the
    // service lives.
    std::erase_if(running_, [](const std::weak_ptr<HttpCancelToken>& token) { return token.expired(); });
    running_.push_back(request.cancel);

    AiStreamParser parser(kMaxAnswerBytes, streamLimit_);
    // Kept outside the block because C++ does not allow co_yield inside a catch handler: the
    // handler stores the error and it is yielded at the end.
    std::optional<AiError> failure;
    {
        // Keep-alives and empty chunks keep the connection busy without bringing any answer:
        // once the stream has started, the receive time-out also bounds the time between two
        // pieces of the answer itself.
        std::chrono::milliseconds idle = request.receiveTimeout.value_or(client->options().receiveTimeout);
        // A time-out of zero would make the stall timer fire on the next turn of the event loop
        // and end a healthy stream.
        if (idle.count() <= 0) idle = kReceiveTimeout;
        // Copied out now, as `request` is moved into the client below and the timer still needs
        // the token.
        const std::shared_ptr<HttpCancelToken> token = request.cancel;
        bool stalled = false;
        QTimer stall;
        stall.setSingleShot(true);
        // The flag is set before cancelling because the cancellation may resume this coroutine at
        // once, and the handler below reads it. The timer is declared after the flag and so is
        // destroyed first, which keeps the captured reference valid.
        QObject::connect(&stall, &QTimer::timeout, [&stalled, token] {
            stalled = true;
            token->cancel();
        });
        // Destroying this generator (by ending early below, or when our caller stops) aborts
        // the reply, so nothing more is read than needed.
        auto body = client->stream(std::move(request));
        try {
            auto piece = co_await body.begin();
            // Started only once the first piece is there; until then the client's own time-outs
            // bound the wait.
            stall.start(idle);
            while (piece != body.end()) {
                for (auto& event : parser.feed(*piece)) co_yield std::move(event);
                // Checked after the events are yielded, so the text parsed before a limit was hit
                // still reaches the caller, followed by the error.
                if (parser.stop() != AiStreamParser::Stop::none) break;
                // The parser has seen the end of the answer: return without waiting for the server
                // to close the connection.
                if (parser.ended()) co_return;
                // A piece without progress leaves the timer running, so a row of keep-alives adds
                // up to one stall instead of putting it off.
                if (parser.progressed()) stall.start(idle);
                co_await ++piece;
            }
            // No stop reason here means the body ended by itself. finish() lets the parser deal
            // with what it still holds and may itself set a stop reason, hence the second test.
            if (parser.stop() == AiStreamParser::Stop::none) {
                for (auto& event : parser.finish()) co_yield std::move(event);
                if (parser.stop() == AiStreamParser::Stop::none) co_return;
            }
            failure = AiError{stopMessage(parser.stop())};
        } catch (...) {
            // The flag tells the timer's own cancellation, reported as a time-out, from other
            // failures, including a cancellation through cancelRequests().
            failure = AiError{stalled ? stalledMessage() : errorMessage(std::current_exception())};
        }
    }
    // The body is gone by now: an answer cut off for its size is aborted before the error is
    // handed on.
    co_yield std::move(*failure);
}

QCoro::Task<std::optional<CollectedAnswer>> collectAnswer(AiService& service, ordered_json messages,
                                                          ordered_json tools, QPointer<QObject> owner,
                                                          std::function<void(const QString&)> onText) {
    // Noted before the first wait: afterwards a null pointer could mean either "no owner was
    // given" or "the owner has been destroyed", and only the second ends the collection.
    const bool guarded = !owner.isNull();
    CollectedAnswer answer;
    auto stream = service.sendMessageStream(std::move(messages), std::move(tools));
    auto it = co_await stream.begin();
    // The owner may die while this is suspended, so the test follows each wait and comes before
    // `onText` can run again.
    if (guarded && !owner) co_return std::nullopt;
    while (it != stream.end()) {
        const AiStreamEvent& event = *it;
        if (const auto* delta = std::get_if<AiTextDelta>(&event)) {
            answer.text += delta->content;
            // Receives the whole text so far, not the new part: deltas "He" and "llo" give "He",
            // then "Hello".
            if (onText) onText(answer.text);
        } else if (const auto* call = std::get_if<AiToolCallDelta>(&event)) {
            answer.calls.push_back(call->toolCall);
        } else if (const auto* failure = std::get_if<AiError>(&event)) {
            // Does not end the loop: the stream is drained to its end, and text collected before
            // the error stays in the answer.
            answer.error = failure->message;
        } else if (std::holds_alternative<AiDone>(event)) {
            answer.done = true;
        }
        co_await ++it;
        if (guarded && !owner) co_return std::nullopt;
    }
    // The result can be partial, so a caller has to look at `error` and `done` before relying on
    // the text.
    co_return answer;
}

}  // namespace tidelo
