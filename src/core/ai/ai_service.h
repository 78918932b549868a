#pragma once

#include <QCoroAsyncGenerator>
#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ai/ai_config.h"
#include "ai/ai_stream_event.h"
#include "ai/ai_stream_parser.h"
#include "utils/json.h"

class QNetworkAccessManager;

namespace tidelo {

class AppCore;
class PreferenceStore;
class SecureStore;
class BackendApiService;
class HttpCancelToken;
class HttpClient;

// The one place that talks to the language model: posts a chat-completions request and turns the
// streamed answer into events. Each consumer builds its own service from a fresh AiConfig and
// disposes it when done.
class AiService {
public:
    static constexpr std::chrono::seconds kConnectTimeout{30};
    static constexpr std::chrono::seconds kReceiveTimeout{120};
    // One whole answer, however steadily it trickles in.
    static constexpr std::chrono::minutes kTotalTimeout{10};
    // An answer is cut off once it holds more than this (its text and tool calls, UTF-8 bytes):
    // far beyond any real reply, and it keeps a runaway stream from filling memory and history.
    static constexpr qsizetype kMaxAnswerBytes = 256 * 1024;
    // Everything received for one answer, keep-alives, empty chunks and bad lines included: many
    // times the wire size of the longest real answer.
    static constexpr qsizetype kMaxStreamBytes = 4 * 1024 * 1024;

    // Builds the HTTP client for the config's route: the backend's AI proxy client (bearer token,
    // one renewal on a 401) or a direct client with the user's key.
    AiService(AiConfig config, QNetworkAccessManager& network, BackendApiService& backend);
    // With a ready client (the route's own; tests and special callers).
    AiService(AiConfig config, std::unique_ptr<HttpClient> client);
    ~AiService();
    AiService(const AiService&) = delete;
    AiService& operator=(const AiService&) = delete;

    // Reads the route as the user has it configured now (AiConfig::load: the backend's proxy when
    // signed in and allowed, else the saved key) and opens a service on it.
    struct Sources {
        PreferenceStore& prefs;
        SecureStore& secureStore;
        BackendApiService& backend;
        QNetworkAccessManager& network;
    };
    // The core's own.
    static Sources sourcesOf(AppCore& core);
    static QCoro::Task<std::unique_ptr<AiService>> open(Sources sources);

    const AiConfig& config() const { return config_; }

    // The direct route's client: the config's origin, "Authorization: Bearer {key}", JSON,
    // 30 s to connect, 120 s of silence at most while receiving, 10 minutes in all.
    static std::unique_ptr<HttpClient> makeDirectClient(const AiConfig& config, QNetworkAccessManager& network);

    // Posts one request and yields the answer: text pieces as they arrive, then the finished tool
    // calls, then exactly one AiDone — or one AiError (with a message for the user) in place of
    // whatever could not follow, after the text shown so far. An answer past kMaxAnswerBytes ends
    // with kAnswerTooLongMessage, a stream past kMaxStreamBytes with kStreamTooLargeMessage, one
    // that brings no piece of the answer for the receive time-out (only keep-alives or empty
    // chunks) with the time-out message; the request is then aborted. Never throws. Nothing is sent
    // until the caller starts consuming; a caller that stops early (destroys the generator)
    // aborts the request.
    //
    // `messages`: array of API-form messages; `tools`: array of tool definitions (empty: none).
    // The service must outlive the generator.
    QCoro::AsyncGenerator<AiStreamEvent> sendMessageStream(nlohmann::ordered_json messages,
                                                           nlohmann::ordered_json tools);

    // Stops every request of this service still on the wire (their streams end with an AiError).
    void cancelRequests();
    // Stops what is on the wire and closes the HTTP client. The service answers every later
    // request with an error. A stream still winding down keeps the client until it has ended.
    void dispose();

    // Shorter limits than the defaults (tests; a caller with its own patience).
    void setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds receive);
    // A smaller cap than kMaxStreamBytes on what one answer may receive (tests).
    void setStreamLimit(qsizetype bytes);

    // The request body, members in wire order; the proxy route carries neither "model" nor
    // "tool_choice", and an empty tool list sends neither "tools" nor "tool_choice".
    static nlohmann::ordered_json requestBody(const AiConfig& config, const nlohmann::ordered_json& messages,
                                              const nlohmann::ordered_json& tools);
    // The user's message for a failed request or stream (logs the server's error answers).
    static QString errorMessage(const std::exception_ptr& error);

    static const QString kMissingKeyMessage;
    static const QString kAnswerTooLongMessage;
    static const QString kStreamTooLargeMessage;

private:
    void logRequest(const QString& path, const nlohmann::ordered_json& messages) const;
    static QString stopMessage(AiStreamParser::Stop why);
    static QString stalledMessage();

    AiConfig config_;
    // Shared with each running stream, so closing the service never frees a client under a
    // request that is still ending.
    std::shared_ptr<HttpClient> client_;
    std::vector<std::weak_ptr<HttpCancelToken>> running_;
    std::optional<std::chrono::milliseconds> connectTimeout_;
    std::optional<std::chrono::milliseconds> receiveTimeout_;
    qsizetype streamLimit_ = kMaxStreamBytes;
};

// One answer read to its end.
struct CollectedAnswer {
    QString text;
    std::vector<ToolCall> calls;
    std::optional<QString> error;  // the stream ended with this AiError
    bool done = false;             // the stream ended with AiDone
};

// Sends one request on `service` and reads its streamed answer to the end. `onText`, when given, is
// called after each text piece with the text so far. When `owner` is given and goes away while the
// answer is coming, reading stops there (which aborts the request) and the result is empty.
QCoro::Task<std::optional<CollectedAnswer>> collectAnswer(AiService& service, nlohmann::ordered_json messages,
                                                          nlohmann::ordered_json tools, QPointer<QObject> owner = {},
                                                          std::function<void(const QString&)> onText = {});

}  // namespace tidelo
