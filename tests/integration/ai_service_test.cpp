#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ai/ai_config.h"
#include "ai/ai_service.h"
#include "models/chat_message.h"
#include "net/http_client.h"
#include "support/coro.h"
#include "support/fake_chat_server.h"
#include "support/temp_core.h"
#include "utils/log.h"

using namespace tidelo;
using namespace std::chrono_literals;
using nlohmann::ordered_json;
using test::FakeChatServer;
namespace sse = test::sse;

namespace {

using Events = std::vector<std::string>;

const QString kKey = QStringLiteral("sk-0123456789abcdef0123456789abcdef");

// Consumes the whole sequence; with `stopAfter`, stops after that many events.
QCoro::Task<Events> collect(AiService* service, ordered_json messages, ordered_json tools, int stopAfter = -1) {
    Events out;
    auto stream = service->sendMessageStream(std::move(messages), std::move(tools));
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        out.push_back(describeEvent(*it).toStdString());
        if (int(out.size()) == stopAfter) break;
        co_await ++it;
    }
    co_return out;
}

ordered_json userMessages(const char* text = "今天喝了多少水？") {
    return ordered_json::array({{{"role", "system"}, {"content", "你是阿汀"}}, {{"role", "user"}, {"content", text}}});
}

ordered_json addDrinkTool() {
    return ordered_json::array({{{"type", "function"},
                                 {"function",
                                  {{"name", "add_drink"},
                                   {"description", "记录一次喝水"},
                                   {"parameters", {{"type", "object"}, {"properties", {{"ml", {{"type", "integer"}}}}}}}}}}});
}

class AiServiceTest : public ::testing::Test {
protected:
    test::TempCore t;
    FakeChatServer server;

    std::unique_ptr<AiService> direct(const QString& key = kKey, const QString& baseUrl = {}) {
        const AiConfig config = AiConfig::direct(baseUrl.isEmpty() ? server.baseUrl() : baseUrl, key);
        auto service = std::make_unique<AiService>(config, AiService::makeDirectClient(config, t.core->network()));
        service->setTimeouts(2s, 2s);
        return service;
    }
    Events run(AiService& service, ordered_json tools = addDrinkTool(), ordered_json messages = userMessages()) {
        return test::await(collect(&service, std::move(messages), std::move(tools)));
    }
};

}  // namespace

TEST_F(AiServiceTest, ScriptedStreamYieldsTextWholeAndToolCallsAfterTheEnd) {
    // "好" (3 bytes) is cut after its first byte; the arguments {"ml": 250} come in three pieces;
    // keep-alive comments and a usage chunk with empty "choices" come along as real services send.
    const QByteArray textLine = sse::text(QStringLiteral("好的，马上记录"));
    const qsizetype cutInsideHao = textLine.indexOf("好") + 1;
    FakeChatServer::Reply reply = FakeChatServer::Reply::split(textLine, {cutInsideHao});
    reply.then(sse::keepAlive())
        .then(sse::toolCallStart(0, QStringLiteral("call_abc"), QStringLiteral("add_drink")))
        .then(sse::toolCallArguments(0, QStringLiteral("{\"ml\"")))
        .then(sse::toolCallArguments(0, QStringLiteral(": 2")))
        .then(sse::toolCallArguments(0, QStringLiteral("50}")))
        .then(sse::finish(QStringLiteral("tool_calls")))
        .then(sse::usage())
        .then(sse::done());
    server.enqueue(reply);

    auto service = direct();
    EXPECT_EQ(run(*service), (Events{"text \"好的，马上记录\"", "tool add_drink#call_abc {\"ml\":250}", "done"}));

    ASSERT_EQ(server.requests().size(), 1u);
    const auto& request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/chat/completions");
    EXPECT_EQ(request.header("Authorization"), "Bearer " + kKey.toUtf8());
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    const ordered_json body = request.json();
    std::vector<std::string> members;
    for (const auto& [name, value] : body.items()) members.push_back(name);
    EXPECT_EQ(members, (std::vector<std::string>{"model", "messages", "tools", "tool_choice", "temperature",
                                                 "max_tokens", "stream"}));
    EXPECT_EQ(body["model"], "deepseek-chat");
    EXPECT_EQ(body["messages"], userMessages());
    EXPECT_EQ(body["tools"], addDrinkTool());
    EXPECT_EQ(body["tool_choice"], "auto");
    EXPECT_EQ(body["temperature"].dump(), "0.7");
    EXPECT_EQ(body["max_tokens"], 2048);
    EXPECT_EQ(body["stream"], true);
}

TEST_F(AiServiceTest, BodyWithoutToolsAndProxyRouteBody) {
    server.enqueue(FakeChatServer::Reply::stream({sse::text(QStringLiteral("hi")), sse::done()}));
    auto service = direct();
    EXPECT_EQ(run(*service, ordered_json::array()), (Events{"text \"hi\"", "done"}));
    const ordered_json plain{{"model", "deepseek-chat"}, {"messages", userMessages()}, {"temperature", 0.7},
                             {"max_tokens", 2048}, {"stream", true}};
    EXPECT_EQ(server.requests().at(0).json().dump(), plain.dump());

    // The proxy route posts to "chat" under the client's "/api/ai/" base, without "model" and
    // "tool_choice"; its client (not the service) carries the credentials.
    HttpClientOptions options;
    options.baseUrl = QUrl(server.baseUrl() + QStringLiteral("/api/ai/"));
    options.headers = {{"Content-Type", "application/json"}};
    AiService proxied(AiConfig::proxy(QUrl(server.baseUrl())),
                      std::make_unique<HttpClient>(t.core->network(), options));
    EXPECT_EQ(proxied.config().baseUrl, server.baseUrl() + QStringLiteral("/api/ai"));
    server.enqueue(FakeChatServer::Reply::stream({sse::text(QStringLiteral("yo")), sse::done()}));
    EXPECT_EQ(run(proxied), (Events{"text \"yo\"", "done"}));
    EXPECT_EQ(server.requests().at(1).path, "/api/ai/chat");
    const ordered_json proxyBody{{"messages", userMessages()}, {"tools", addDrinkTool()}, {"temperature", 0.7},
                                 {"max_tokens", 2048}, {"stream", true}};
    EXPECT_EQ(server.requests().at(1).json().dump(), proxyBody.dump());
}

TEST_F(AiServiceTest, MissingKeyIsReportedWithoutAnyRequest) {
    auto service = direct(QString());
    EXPECT_EQ(run(*service), (Events{"error API Key 未配置，请在设置中配置 Key 或启用后端代理"}));
    test::spin(50ms);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(AiServiceTest, ErrorStatusesBecomeTheirMessages) {
    struct Case {
        int status;
        QByteArray body;
        std::string event;
    };
    const std::vector<Case> cases{
        {401, R"({"error":{"message":"Authentication Fails"}})", "error API Key 无效或已过期，请在设置中更换 Key"},
        {401, "", "error API Key 无效或已过期，请在设置中更换 Key"},
        {400, R"({"error":{"message":"Invalid tools"}})", "error API 请求格式错误: Invalid tools"},
        {400, "oops", "error API 请求格式错误"},
        {429, R"({"error":{"message":"Rate limit reached"}})", "error 请求太频繁，请稍后再试"},
        {500, R"({"error":{"message":"x"}})", "error API 错误 (500): x"},
        {503, R"({"error":"busy"})", "error API 错误 (503)"},
        {402, R"({"error":{"message":42}})", "error API 错误 (402)"},
    };
    auto service = direct();
    for (const auto& c : cases) {
        server.enqueue(FakeChatServer::Reply::error(c.status, c.body));
        log::Capture logs;
        EXPECT_EQ(run(*service), Events{c.event}) << c.status << " " << c.body.toStdString();
        EXPECT_TRUE(logs.contains(QStringLiteral("DeepSeek API %1 error: ").arg(c.status)));
    }
    server.enqueue(FakeChatServer::Reply::error(500, R"({"error":{"message":"x"}})"));
    log::Capture logs;
    run(*service);
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("DeepSeek API 500 error: x\nraw: {\"error\":{\"message\":\"x\"}}")));

    // A 3 MB error answer whose message is most of it: the user and the log get a line of it.
    const QByteArray huge = "{\"error\":{\"message\":\"" + QByteArray(3 << 20, 'z') + "\"}}";
    for (const QByteArray& body : {huge, huge.left(HttpClient::kMaxErrorBodyBytes - 10) + "\"}}"}) {
        server.enqueue(FakeChatServer::Reply::error(500, body));
        log::Capture bigLogs;
        const Events events = run(*service);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_LT(events[0].size(), 400u);
        EXPECT_TRUE(QString::fromStdString(events[0]).startsWith(QStringLiteral("error API 错误 (500)")));
        qsizetype logged = 0;
        for (const QString& line : bigLogs.lines()) logged += line.size();
        EXPECT_LT(logged, 2000);
    }
}

TEST_F(AiServiceTest, NetworkFailuresBecomeTheirMessages) {
    // Nobody listening.
    {
        auto service = direct(kKey, FakeChatServer::refusedUrl());
        const Events events = run(*service);
        ASSERT_EQ(events.size(), 1u);
        const QString message = QString::fromStdString(events[0]);
        EXPECT_TRUE(message.startsWith(QStringLiteral("error 无法连接后端（Connection refused）。"))) << events[0];
        EXPECT_TRUE(message.contains(QStringLiteral("BACKEND_URL")));
        EXPECT_TRUE(message.contains(QStringLiteral("3000")));
    }
    auto service = direct();
    service->setTimeouts(2s, 300ms);
    // No answer at all within the receive limit.
    server.enqueue(FakeChatServer::Reply::silence());
    EXPECT_EQ(run(*service), (Events{"error 网络超时，请检查网络连接"}));
    // An answer that goes silent halfway: the text so far, then the time-out.
    server.enqueue(FakeChatServer::Reply::stream({sse::text(QStringLiteral("一半"))}).thenStall());
    EXPECT_EQ(run(*service), (Events{"text \"一半\"", "error 网络超时，请检查网络连接"}));
    // A connection dropped mid-body.
    server.enqueue(FakeChatServer::Reply::stream({sse::text(QStringLiteral("一半"))}).thenDrop());
    Events dropped = run(*service);
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_EQ(dropped[0], "text \"一半\"");
    EXPECT_TRUE(QString::fromStdString(dropped[1]).startsWith(QStringLiteral("error 网络错误："))) << dropped[1];
    // Bytes that are not UTF-8: the user reads Chinese, the decoder's words go to the log.
    server.enqueue(FakeChatServer::Reply::stream({sse::text(QStringLiteral("好")), "data: {\"x\":\"\xff\"}\n\n", sse::done()}));
    {
        log::Capture logs;
        dropped = run(*service);
        ASSERT_EQ(dropped.size(), 2u);
        EXPECT_EQ(dropped[1], "error 未知错误：AI 返回的内容不是有效的 UTF-8 文本");
        EXPECT_TRUE(
            logs.contains(QStringLiteral("AI answer decode error: a line of the answer is not valid UTF-8")));
    }
    EXPECT_TRUE(test::spinUntil([&] { return server.requests().at(1).stoppedByClient; }))
        << "the client gave up the silent answer";
}

TEST_F(AiServiceTest, AnAnswerPastTheSizeLimitStopsAndHangsUp) {
    // Each script would go on to stall: a stream that is not stopped ends in a receive time-out.
    std::vector<QByteArray> text;
    for (int i = 0; i < 100; ++i) text.push_back(sse::text(QString(1000, u'水')));  // 3000 bytes each
    // One line that never ends, 64 KB at a time.
    std::vector<QByteArray> endless{"data: {\"choices\":[{\"delta\":{\"content\":\""};
    for (int i = 0; i < 6; ++i) endless.push_back(QByteArray(64 * 1024, 'x'));
    const struct {
        const char* what;
        std::vector<QByteArray> pieces;
        size_t textEvents;
    } cases[] = {
        {"text beyond the limit", text, 88},  // the piece that crosses 256 KB is still shown
        {"a line that never ends", endless, 0},
    };
    auto service = direct();
    for (const auto& c : cases) {
        server.enqueue(FakeChatServer::Reply::stream(c.pieces, 1ms).thenStall());
        const Events events = run(*service);
        ASSERT_EQ(events.size(), c.textEvents + 1) << c.what;
        EXPECT_EQ(events.back(), "error 回答过长（超过 256 KB），已停止接收") << c.what;
        EXPECT_TRUE(test::spinUntil([&] { return server.requests().back().stoppedByClient; })) << c.what;
    }
}

TEST_F(AiServiceTest, AStreamOfNothingButKeepAlivesOrEmptyPiecesEnds) {
    // The server never goes silent, so only the answer's own progress can end these. Each script
    // would end in a proper "[DONE]" after 2 s, long after the 300 ms without any answer.
    const QByteArray emptyDelta = R"(data: {"choices":[{"delta":{"content":""}}]})" "\n\n";
    const QByteArray emptyCall = R"(data: {"choices":[{"delta":{"tool_calls":[]}}]})" "\n\n";
    const struct {
        const char* what;
        QByteArray filler;
    } cases[] = {{"keep-alives", sse::keepAlive()}, {"empty deltas", emptyDelta},
                 {"empty tool call lists", emptyCall}, {"bad lines", "data: {oops\n"}};
    auto service = direct();
    service->setTimeouts(2s, 300ms);
    for (const auto& c : cases) {
        FakeChatServer::Reply reply = FakeChatServer::Reply::stream({sse::text(QStringLiteral("先说一句"))});
        for (int i = 0; i < 100; ++i) reply.then(c.filler, 20ms);
        reply.then(sse::done());
        server.enqueue(reply);
        EXPECT_EQ(run(*service), (Events{"text \"先说一句\"", "error 网络超时，请检查网络连接"})) << c.what;
        test::spin(100ms);
        EXPECT_TRUE(server.requests().back().stoppedByClient) << c.what;
    }
    // Pieces of the answer keep it going, however long it takes in all (2 s here, 1 s allowed
    // between two pieces of text, 150 ms used).
    service->setTimeouts(2s, 1s);
    FakeChatServer::Reply slow = FakeChatServer::Reply::stream({sse::text(QStringLiteral("一"))});
    for (int i = 0; i < 13; ++i) slow.then(sse::keepAlive(), 75ms).then(sse::text(QStringLiteral("二")), 75ms);
    slow.then(sse::done());
    server.enqueue(slow);
    const Events events = run(*service);
    EXPECT_EQ(events.back(), "done");
    EXPECT_EQ(events.size(), 15u);
}

TEST_F(AiServiceTest, EveryByteReceivedCountsTowardsTheStreamCap) {
    // A flood of empty deltas with no text at all, far past the cap and then on without end.
    const QByteArray emptyDelta = R"(data: {"choices":[{"delta":{"content":""}}]})" "\n\n";
    std::vector<QByteArray> pieces;
    for (int i = 0; i < 400; ++i) pieces.push_back(emptyDelta.repeated(20));
    auto service = direct();
    service->setStreamLimit(64 * 1024);
    server.enqueue(FakeChatServer::Reply::stream(std::move(pieces), 0ms).thenStall());
    EXPECT_EQ(run(*service), Events{"error " + AiService::kStreamTooLargeMessage.toStdString()});
    test::spin(100ms);
    EXPECT_TRUE(server.requests().back().stoppedByClient);
}

TEST_F(AiServiceTest, NothingIsSentUntilConsumedAndStoppingEarlyCancelsTheBody) {
    auto service = direct();
    {
        auto unused = service->sendMessageStream(userMessages(), addDrinkTool());
        test::spin(100ms);
    }
    EXPECT_TRUE(server.requests().empty());

    FakeChatServer::Reply reply = FakeChatServer::Reply::stream({sse::text(QStringLiteral("第一段"))});
    for (int i = 0; i < 20; ++i) reply.then(sse::text(QStringLiteral("更多")), 50ms);
    reply.then(sse::done());
    server.enqueue(reply);
    EXPECT_EQ(test::await(collect(service.get(), userMessages(), addDrinkTool(), 1)), Events{"text \"第一段\""});
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(test::spinUntil([&] { return server.requests()[0].stoppedByClient; }));
    EXPECT_FALSE(server.requests()[0].finished);
}

// Closing the service (the chat tab going away, a full reset) hangs up a request still waiting
// for its answer at once; the stream winds down on a client that is still there.
TEST_F(AiServiceTest, DisposeHangsUpARequestOnTheWire) {
    auto service = direct();
    server.enqueue(FakeChatServer::Reply::silence());
    auto waiting = collect(service.get(), userMessages(), addDrinkTool());
    ASSERT_TRUE(test::spinUntil([&] { return !server.requests().empty(); }));
    ASSERT_EQ(server.requests().size(), 1u);
    service->dispose();
    // Well before the 2 s receive limit: the request was stopped, not timed out.
    const Events events = test::await(std::move(waiting), 1500ms);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].starts_with("error ")) << events[0];
    EXPECT_NE(events[0], "error 网络超时，请检查网络连接");
    EXPECT_TRUE(test::spinUntil([&] { return server.requests()[0].stoppedByClient; }));
    EXPECT_EQ(run(*service), (Events{"error 未知错误：AI 服务已关闭"}));
}

TEST_F(AiServiceTest, RequestLogShowsEachMessageShortenedAndNeverTheKey) {
    ChatMessage call{.id = QStringLiteral("1"),
                     .role = MessageRole::assistant,
                     .content = QStringLiteral("我来记一下"),
                     .timestamp = t.clock->now(),
                     .status = MessageStatus::done,
                     .toolCalls = std::vector<ToolCall>{ToolCall{QStringLiteral("c1"), QStringLiteral("add_drink"), {{"ml", 250}}}},
                     .toolCallId = std::nullopt};
    ChatMessage result = call.copyWith(MessageStatus::done, QStringLiteral(R"({"success":true})"), std::vector<ToolCall>{});
    result.role = MessageRole::tool;
    result.toolCallId = QStringLiteral("c1");
    const QString longText = QString(58, u'水') + QStringLiteral("多喝点");
    const ordered_json messages = ordered_json::array(
        {{{"role", "user"}, {"content", longText.toStdString()}}, call.toApiMap(), result.toApiMap()});

    server.enqueue(FakeChatServer::Reply::stream({sse::done()}));
    log::Capture logs;
    auto service = direct();
    EXPECT_EQ(run(*service, addDrinkTool(), messages), Events{"done"});
    EXPECT_EQ(logs.lines(), (QStringList{
                                QStringLiteral("=== DeepSeek API Request ==="),
                                QStringLiteral("endpoint: /v1/chat/completions, messages count: 3"),
                                QStringLiteral("  [user] content=\"") + QString(58, u'水') + QStringLiteral("多喝...\""),
                                QStringLiteral("  [assistant] content=null tool_calls=1"),
                                QStringLiteral("  [tool] content=\"{\"success\":true}\" tool_call_id=c1"),
                            }));
    for (const auto& line : logs.lines()) EXPECT_FALSE(line.contains(kKey)) << line.toStdString();
}

TEST(AiConfig, KeyMasks) {
    EXPECT_EQ(AiConfig::maskKey(QStringLiteral("12345678")), QStringLiteral("***"));
    EXPECT_EQ(AiConfig::maskKey(QStringLiteral("sk-abcdefghi")), QStringLiteral("sk-ab...fghi"));
    // Shorter keys would be shown nearly or entirely whole by the 5 + 4 form.
    EXPECT_EQ(AiConfig::maskKey(QStringLiteral("123456789")), QStringLiteral("***"));
    EXPECT_EQ(AiConfig::maskKey(QStringLiteral("12345678901")), QStringLiteral("***"));
    EXPECT_EQ(AiConfig::maskKey(kKey), QStringLiteral("sk-01...cdef"));
}

TEST(AiConfig, LoadChoosesTheRouteAndLogsItWithoutTheKey) {
    test::TempCore t;
    auto& prefs = t.core->prefs();
    const QUrl backend(QStringLiteral("http://127.0.0.1:3000"));
    const auto load = [&](std::optional<QUrl> signedIn) {
        return test::await(AiConfig::load(prefs, t.core->secureStore(), signedIn));
    };
    log::Capture logs;

    // Nothing stored and not signed in: direct route without a key.
    AiConfig c = load(std::nullopt);
    EXPECT_FALSE(c.useBackendProxy);
    EXPECT_EQ(c.apiKey, QString());
    EXPECT_EQ(c.baseUrl, QStringLiteral("https://api.deepseek.com"));
    EXPECT_EQ(logs.lines().back(), QStringLiteral("AiConfig: source=none (no API key — backend proxy required)"));

    // Signed in, proxy allowed (absent means allowed).
    c = load(backend);
    EXPECT_TRUE(c.useBackendProxy);
    EXPECT_EQ(c.baseUrl, QStringLiteral("http://127.0.0.1:3000/api/ai"));
    EXPECT_EQ(c.apiKey, QString());
    EXPECT_EQ((std::tuple{c.model, c.temperature, c.maxTokens}), (std::tuple{QStringLiteral("deepseek-chat"), 0.7, 2048}));
    EXPECT_EQ(logs.lines().back(), QStringLiteral("AiConfig: source=backend-proxy"));

    // `tidelo config ai_use_backend_proxy false` stores a new key as text; that counts too.
    prefs.setString(QStringLiteral("ai_use_backend_proxy"), QStringLiteral("false"));
    EXPECT_FALSE(load(backend).useBackendProxy);

    // Proxy turned off: the stored key and the origin setting.
    prefs.setBool(QStringLiteral("ai_use_backend_proxy"), false);
    prefs.setString(QStringLiteral("ai_base_url"), QStringLiteral("http://127.0.0.1:11434/"));
    test::await(t.core->secureStore().write(QStringLiteral("deepseek_api_key"), QStringLiteral("sk-abcdefghi")));
    c = load(backend);
    EXPECT_FALSE(c.useBackendProxy);
    EXPECT_EQ(c.apiKey, QStringLiteral("sk-abcdefghi"));
    EXPECT_EQ(c.baseUrl, QStringLiteral("http://127.0.0.1:11434"));
    EXPECT_EQ(logs.lines().back(), QStringLiteral("AiConfig: source=saved, key=sk-ab...fghi"));

    // A key an earlier installation left in the preferences is still found; short keys are hidden.
    test::await(t.core->secureStore().remove(QStringLiteral("deepseek_api_key")));
    prefs.setString(QStringLiteral("deepseek_api_key"), QStringLiteral("12345678"));
    EXPECT_EQ(load(std::nullopt).apiKey, QStringLiteral("12345678"));
    EXPECT_EQ(logs.lines().back(), QStringLiteral("AiConfig: source=saved, key=***"));

    for (const auto& line : logs.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("sk-abcdefghi"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("12345678"))) << line.toStdString();
    }
}
