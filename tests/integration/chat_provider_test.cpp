// The chat session controller against the fake chat-completions server: streaming, the tool loop,
// errors, the request window, saving and summaries.

#include "features/chat/providers/chat_provider.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ai/ai_config.h"
#include "ai/ai_service.h"
#include "ai/chat_storage_service.h"
#include "models/session_summary.h"
#include "storage/preference_store.h"
#include "support/coro.h"
#include "support/fake_chat_server.h"
#include "support/qt_printers.h"
#include "support/temp_core.h"
#include "utils/log.h"

using namespace tidelo;
using namespace std::chrono_literals;
using nlohmann::ordered_json;
using test::FakeChatServer;
namespace sse = test::sse;

namespace {

using Reply = FakeChatServer::Reply;

// Builds a complete answer: one event per piece, then the stop reason and the end mark. The pieces
// stay separate events, so a test can watch the bubble grow.
Reply textReply(std::vector<QString> pieces) {
    std::vector<QByteArray> out;
    for (const auto& p : pieces) out.push_back(sse::text(p));
    out.push_back(sse::finish(QStringLiteral("stop")));
    out.push_back(sse::done());
    return Reply::stream(std::move(out), 5ms);
}

// One scripted tool call. The arguments default to an empty object and not to null, so a call
// given only an id and a name is sent with "{}".
struct Call {
    QString id;
    QString name;
    ordered_json arguments = ordered_json::object();
};

// Builds one tool pass. The index i ties a call's start event to its arguments event, so three
// calls go out as 0, 1 and 2. An empty text adds no text event at all, which is what makes a pass
// quiet for the tool limit tested below.
Reply toolReply(std::vector<Call> calls, const QString& text = {}) {
    std::vector<QByteArray> out;
    if (!text.isEmpty()) out.push_back(sse::text(text));
    for (int i = 0; i < int(calls.size()); ++i) {
        out.push_back(sse::toolCallStart(i, calls[i].id, calls[i].name));
        out.push_back(sse::toolCallArguments(i, QString::fromStdString(calls[i].arguments.dump())));
    }
    out.push_back(sse::finish(QStringLiteral("tool_calls")));
    out.push_back(sse::done());
    return Reply::stream(std::move(out), 5ms);
}

// Messages in their stored form: comparable, and readable when a check fails.
std::vector<std::string> storageForms(const std::vector<ChatMessage>& messages) {
    // Only what toStorageMap writes is compared; a field it leaves out would not show up as a
    // difference.
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.toStorageMap().dump());
    return out;
}

// The "x" in this body reappears in the expected messages for status 500, which shows that the
// server's own text is passed on there.
const QString kErrorBody = QStringLiteral(R"({"error":{"message":"x"}})");

// Runs a ChatProvider inside the test process on a temporary core, with real HTTP to the scripted
// server. The constructor leaves the conversation unloaded, so a test first calls init() or
// seed(), then queues replies, sends, and compares three views: the provider's messages, the
// requests the server received and what storage holds.
class ChatProviderTest : public ::testing::Test {
protected:
    ChatProviderTest() {
        test::await(t.core->user().loadProfile());
        const AiConfig config = AiConfig::direct(server.baseUrl(), QStringLiteral("sk-test-0123456789"));
        auto service =
            std::make_unique<AiService>(config, AiService::makeDirectClient(config, t.core->network()));
        // Short limits make a stream that stalls fail within seconds instead of holding up the
        // run.
        service->setTimeouts(2s, 2s);
        chat = std::make_unique<ChatProvider>(std::move(service), ChatProvider::servicesOf(*t.core));
    }
    // This body runs before any member is destroyed, so work still under way can finish while
    // chat, server and core all exist.
    ~ChatProviderTest() override { test::await(t.core->tasks().whenIdle()); }

    // Returns only when the whole turn is over, tool passes included. A test that needs to look at
    // a turn in progress calls sendMessage itself and keeps the result.
    void send(const QString& text) { test::await(chat->sendMessage(text)); }
    // at() throws when there was no such request, so a missing request fails the test instead of
    // reading past the end.
    ordered_json requestMessages(size_t i) const { return server.requests().at(i).json()["messages"]; }
    bool requestHasTools(size_t i) const { return server.requests().at(i).json().contains("tools"); }
    std::optional<QString> storedHistory() const { return t.core->prefs().getString("chat_messages"); }
    // Leaves out tool results and assistant messages without text, such as a bare tool call or an
    // empty placeholder.
    std::vector<ChatMessage> visible() const {
        std::vector<ChatMessage> out;
        for (const auto& m : chat->messages()) {
            if (m.role == MessageRole::user || (m.role == MessageRole::assistant && !m.content.isEmpty()))
                out.push_back(m);
        }
        return out;
    }
    // Ids run s1, s2 and so on. The first message is dated 999 seconds before the test clock and
    // each later one a second after it, so seeded messages are in order and older than those sent
    // in the test. The counter is not reset between seeds, which keeps ids unique within a test.
    ChatMessage stored(MessageRole role, const QString& content) {
        ChatMessage m;
        m.id = QStringLiteral("s%1").arg(++serial_);
        m.role = role;
        m.content = content;
        m.timestamp = t.clock->now().addSecs(-1000 + serial_);
        return m;
    }
    // One assistant message may carry several calls. Without content it is a bare tool step; with
    // content it also counts as something the assistant said.
    ChatMessage storedCalls(std::vector<QString> ids, const QString& content = {}) {
        ChatMessage m = stored(MessageRole::assistant, content);
        std::vector<ToolCall> calls;
        for (const auto& id : ids)
            calls.push_back(ToolCall{id, QStringLiteral("get_today_progress"), ordered_json::object()});
        m.toolCalls = calls;
        return m;
    }
    // The callId has to equal an id given to storedCalls, otherwise the result belongs to no call.
    ChatMessage storedResult(const QString& callId, const QString& content = QStringLiteral("{}")) {
        ChatMessage m = stored(MessageRole::tool, content);
        m.toolCallId = callId;
        return m;
    }
    // Stores a conversation and loads it into the controller, as after a restart.
    void seed(const std::vector<ChatMessage>& history) {
        // Saving has to come first, because init() reads the conversation from storage. A test may
        // seed several times, and each call is expected to replace what the provider holds.
        t.core->chatStorage().saveMessages(history);
        test::await(chat->init());
    }

    // The order of these members matters. They are destroyed in reverse, so chat goes before the
    // server it talks to and the core whose services it uses.
    test::TempCore t;
    FakeChatServer server;
    std::unique_ptr<ChatProvider> chat;
    int serial_ = 0;
};

}  // namespace

TEST_F(ChatProviderTest, WelcomeTrimmingAndATextAnswerStreamedThenSavedOnce) {
    test::await(chat->init());
    ASSERT_EQ(chat->messages().size(), 1u);
    const ChatMessage welcome = chat->messages()[0];
    EXPECT_EQ(welcome.role, MessageRole::assistant);
    EXPECT_EQ(welcome.content, ChatProvider::kWelcomeText);
    // An id is the clock's time in microseconds followed by a running number. The welcome takes
    // _0, and the question and the answer below take _1 and _2.
    EXPECT_EQ(welcome.id, QStringLiteral("%1_0").arg(t.clock->now().toMSecsSinceEpoch() * 1000));
    EXPECT_FALSE(storedHistory().has_value());  // the welcome message alone is not stored

    // Trimming leaves nothing of this text, so no bubble appears. The single request counted
    // further down shows that nothing was sent either.
    send(QStringLiteral("   "));
    EXPECT_EQ(chat->messages().size(), 1u);

    // Every notification is recorded with what the screen would see at that moment.
    struct Seen {
        QString lastContent;
        MessageStatus lastStatus;
        bool generating;
        bool stored;
    };
    std::vector<Seen> seen;
    QObject::connect(chat.get(), &ChatProvider::changed, [&] {
        const auto m = chat->messages();
        // Storage is read inside the notification, so each record tells whether the save had
        // already happened when the listener was called.
        seen.push_back(
            {m.back().content, m.back().status, chat->isGenerating(), storedHistory().has_value()});
    });

    server.enqueue(textReply({QStringLiteral("你好"), QStringLiteral("，今天喝水了吗？")}));
    // The result is kept and not awaited yet. The check on the next line thus shows that the
    // provider is marked as generating before the event loop has run, which is what lets it refuse
    // the second message.
    auto first = chat->sendMessage(QStringLiteral(" hi "));
    EXPECT_TRUE(chat->isGenerating());
    test::await(chat->sendMessage(QStringLiteral("second")));  // ignored while generating
    // Now the first turn runs to its end. The three messages and the single request below prove
    // that "second" left neither a bubble nor a request.
    test::await(std::move(first));

    const auto messages = chat->messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1].content, QStringLiteral("hi"));
    EXPECT_EQ(messages[1].role, MessageRole::user);
    EXPECT_TRUE(messages[1].id.endsWith(QStringLiteral("_1")));
    EXPECT_EQ(messages[2].content, QStringLiteral("你好，今天喝水了吗？"));
    EXPECT_EQ(messages[2].status, MessageStatus::done);
    EXPECT_TRUE(messages[2].id.endsWith(QStringLiteral("_2")));
    EXPECT_FALSE(chat->isGenerating());
    ASSERT_EQ(server.requests().size(), 1u);

    // The request: the prompt, the welcome message and the question, with the tools.
    const ordered_json sent = requestMessages(0);
    // The empty placeholder for the answer is already in the conversation at this point but must
    // not be sent, hence three entries and not four.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0]["role"], "system");
    // Only the beginning is compared, since later parts of the prompt change with the user's data,
    // such as the amount drunk today.
    EXPECT_TRUE(QString::fromStdString(sent[0]["content"]).startsWith(QStringLiteral("你是「润汀记」App")));
    EXPECT_EQ(sent[1],
              (ordered_json{{"role", "assistant"}, {"content", ChatProvider::kWelcomeText.toStdString()}}));
    EXPECT_EQ(sent[2], (ordered_json{{"role", "user"}, {"content", "hi"}}));
    // Offering one tool more or fewer changes this number.
    EXPECT_EQ(server.requests()[0].json()["tools"].size(), 8u);

    // The answer grew in place, and nothing was stored until it was finished.
    ASSERT_GE(seen.size(), 4u);
    // The first notice already reports generating, so a screen never sees the question with
    // sending still allowed.
    EXPECT_EQ(seen[0].lastContent, QStringLiteral("hi"));
    EXPECT_TRUE(seen[0].generating);
    EXPECT_EQ(seen[1].lastContent, QString());
    EXPECT_EQ(seen[1].lastStatus, MessageStatus::streaming);
    // Searched for instead of taken by position, because the number of notices before the first
    // piece is not fixed.
    const auto partial = std::find_if(seen.begin(), seen.end(),
                                      [](const Seen& s) { return s.lastContent == QStringLiteral("你好"); });
    ASSERT_NE(partial, seen.end());
    EXPECT_EQ(partial->lastStatus, MessageStatus::streaming);
    // The range stops before the last notice: no earlier one may find anything stored. By the last
    // one the history is saved, the bubble is done and generating is off.
    EXPECT_TRUE(std::none_of(seen.begin(), seen.end() - 1, [](const Seen& s) { return s.stored; }));
    EXPECT_TRUE(seen.back().stored);
    EXPECT_FALSE(seen.back().generating);
    EXPECT_EQ(seen.back().lastStatus, MessageStatus::done);
    EXPECT_EQ(storageForms(t.core->chatStorage().loadMessages()), storageForms(messages));
}

// The command line's chat stored an exchange while this conversation was open: finishing an
// answer here adds this exchange after it instead of writing the conversation over it.
TEST_F(ChatProviderTest, AnExchangeStoredElsewhereMeanwhileIsKept) {
    const ChatMessage question = stored(MessageRole::user, QStringLiteral("早上好"));
    const ChatMessage answer = stored(MessageRole::assistant, QStringLiteral("早上好呀"));
    seed({question, answer});
    // This goes straight into storage, so the provider's own list does not contain it.
    const ChatMessage elsewhere = stored(MessageRole::user, QStringLiteral("从命令行问的"));
    t.core->chatStorage().appendMessages({elsewhere});

    server.enqueue(textReply({QStringLiteral("好的")}));
    test::await(chat->sendMessage(QStringLiteral("hi")));
    QStringList contents;
    for (const ChatMessage& m : t.core->chatStorage().loadMessages()) contents << m.content;
    // The two seeded messages appear once each and the foreign one keeps its place, so only the
    // new question and answer were added at the end.
    EXPECT_EQ(contents, (QStringList{question.content, answer.content, elsewhere.content, QStringLiteral("hi"),
                                     QStringLiteral("好的")}));
}

TEST_F(ChatProviderTest, ToolCallWithoutTextThenTextRecordsTheDrinkAndStoresTheExchange) {
    test::await(chat->init());
    std::vector<std::pair<QString, ordered_json>> notices;
    // Gathers the tool name and the parsed result of each call, the way a screen would receive
    // them.
    chat->onToolResult = [&](const QString& name, const ordered_json& result) {
        notices.emplace_back(name, result);
    };

    server.enqueue(toolReply({{QStringLiteral("call_1"), QStringLiteral("add_drink"), {{"ml", 300}}}}));
    server.enqueue(textReply({QStringLiteral("已记录 300ml 💧")}));
    send(QStringLiteral("帮我记一杯300ml的水"));

    EXPECT_EQ(t.core->user().todayMl(), 300);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].first, QStringLiteral("add_drink"));
    EXPECT_EQ(notices[0].second["recorded_ml"], 300);

    const auto messages = chat->messages();
    // Welcome, question, the call, its result and the answer. The call and the final text are
    // separate assistant messages.
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[2].role, MessageRole::assistant);
    EXPECT_EQ(messages[2].content, QString());
    EXPECT_EQ(messages[2].status, MessageStatus::done);
    ASSERT_TRUE(messages[2].hasToolCalls());
    EXPECT_EQ(messages[2].toolCalls->at(0),
              (ToolCall{QStringLiteral("call_1"), QStringLiteral("add_drink"), {{"ml", 300}}}));
    EXPECT_EQ(messages[3].role, MessageRole::tool);
    EXPECT_EQ(messages[3].toolCallId, QStringLiteral("call_1"));
    // Compared as text, so the order of the keys counts as well. The percentage is rounded to a
    // whole number: 300 of 2300 is 13.04, shown as 13.
    EXPECT_EQ(
        messages[3].content,
        QStringLiteral(
            R"({"success":true,"recorded_ml":300,"today_total_ml":300,"daily_goal_ml":2300,"progress_percent":13,"message":"成功记录 喝水 300ml，今日共 300ml（13%）"})"));
    EXPECT_EQ(messages[4].content, QStringLiteral("已记录 300ml 💧"));
    EXPECT_EQ(storageForms(t.core->chatStorage().loadMessages()), storageForms(messages));

    const auto shown = visible();
    // Of the five messages, the call without text and the tool result are left out.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1].content, QStringLiteral("帮我记一杯300ml的水"));
    EXPECT_EQ(shown[2].content, QStringLiteral("已记录 300ml 💧"));

    // The second request carries the exchange, and its prompt already shows the drink.
    ASSERT_EQ(server.requests().size(), 2u);
    const ordered_json second = requestMessages(1);
    ASSERT_EQ(second.size(), 5u);
    // The prompt is built again for every request. Were the first one reused, the model would
    // still read the amount from before the drink.
    EXPECT_TRUE(
        QString::fromStdString(second[0]["content"]).contains(QStringLiteral("- 已喝：300ml（13%）\n")));
    // In a request, an assistant message without text has null as its content, and the arguments
    // travel as a string of JSON inside the JSON.
    EXPECT_EQ(
        second[3].dump(),
        R"({"role":"assistant","content":null,"tool_calls":[{"id":"call_1","type":"function","function":{"name":"add_drink","arguments":"{\"ml\":300}"}}]})");
    EXPECT_EQ(second[4]["role"], "tool");
    EXPECT_EQ(second[4]["tool_call_id"], "call_1");
    // The model receives the tool's result exactly as it is stored.
    EXPECT_EQ(second[4]["content"], messages[3].content.toStdString());
}

TEST_F(ChatProviderTest, CallsOfOnePassRunInTheModelsOrderAndAFailingNoticeIsIgnored) {
    test::await(chat->init());
    std::vector<QString> order;
    // The name is recorded before the throw. All three names arriving, and the second pass
    // answering, show that a listener's exception stops neither the remaining calls nor the turn.
    chat->onToolResult = [&](const QString& name, const ordered_json&) {
        order.push_back(name);
        throw std::runtime_error("screen gone");
    };
    server.enqueue(toolReply({{QStringLiteral("a"), QStringLiteral("add_drink"), {{"ml", 200}}},
                              {QStringLiteral("b"), QStringLiteral("get_today_progress")},
                              {QStringLiteral("c"), QStringLiteral("no_such_tool")}},
                             QStringLiteral("好的")));
    server.enqueue(textReply({QStringLiteral("完成")}));
    send(QStringLiteral("记 200ml 再看看进度"));

    EXPECT_EQ(order, (std::vector<QString>{QStringLiteral("add_drink"), QStringLiteral("get_today_progress"),
                                           QStringLiteral("no_such_tool")}));
    const auto m = chat->messages();
    // Welcome, question, one message with all three calls, three results and the answer. Each call
    // gets a result message of its own.
    ASSERT_EQ(m.size(), 7u);
    EXPECT_EQ(m[2].content, QStringLiteral("好的"));  // text before the calls stays visible
    // The progress read after the drink sees it: the calls did not overlap.
    EXPECT_EQ(ordered_json::parse(m[4].content.toStdString())["today_ml"], 200);
    // An unknown tool also yields a result message, so the call is not left unanswered when the
    // exchange goes back to the model.
    EXPECT_EQ(m[5].content, QStringLiteral("{\"error\": \"未知工具: no_such_tool\"}"));
    EXPECT_EQ(m[6].content, QStringLiteral("完成"));
}

TEST_F(ChatProviderTest, ToolsAreWithheldAfterThreeQuietPassesAndAClosingPassEndsAnEndlessLoop) {
    // toolsSent is one longer than passText, because each tool pass causes another request and the
    // last request brings the closing text. Three quiet passes make four requests.
    struct Case {
        const char* what;
        std::vector<bool> passText;   // per tool pass: did it come with text
        std::vector<bool> toolsSent;  // per request
    };
    const std::vector<bool> T(8, true), F(8, false);
    // In the second case two quiet passes are followed by one with text, which sets the count back
    // to zero. Passes four to six are quiet again, so the seventh request is the first without
    // tools. In the last case the model keeps calling although tools are withheld from the fourth
    // request on; those calls still run, until eight passes are reached.
    const std::vector<Case> cases{
        {"three quiet passes", {false, false, false}, {true, true, true, false}},
        {"a pass with text starts the count again",
         {false, false, true, false, false, false},
         {true, true, true, true, true, true, false}},
        {"tools in every pass, with text", T, {true, true, true, true, true, true, true, true, false}},
        {"tools in every pass, quiet", F, {true, true, true, false, false, false, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case saved its conversation. Without this, init() would load it and the
        // count of tool messages at the end would be wrong.
        t.core->chatStorage().clear();
        // A server of its own makes the request numbers start at zero for each case and keeps out
        // replies that an earlier case left unused.
        FakeChatServer fresh;
        const AiConfig config = AiConfig::direct(fresh.baseUrl(), QStringLiteral("sk-test-0123456789"));
        auto service =
            std::make_unique<AiService>(config, AiService::makeDirectClient(config, t.core->network()));
        ChatProvider provider(std::move(service), ChatProvider::servicesOf(*t.core));
        test::await(provider.init());
        const int toolPasses = int(c.passText.size());
        for (int i = 0; i < toolPasses; ++i) {
            fresh.enqueue(
                toolReply({{QStringLiteral("call_%1").arg(i), QStringLiteral("get_today_progress")}},
                          c.passText[i] ? QStringLiteral("查一下") : QString()));
        }
        // After eight tool passes the closing request ignores any tool call the model still sends.
        if (toolPasses == 8) {
            // The late call would add 100 ml if it ran, so the unchanged total below shows that it
            // was dropped.
            fresh.enqueue(toolReply({{QStringLiteral("late"), QStringLiteral("add_drink"), {{"ml", 100}}}},
                                    QStringLiteral("今天进度不错")));
        } else {
            fresh.enqueue(textReply({QStringLiteral("今天进度不错")}));
        }
        const int drankBefore = t.core->user().todayMl();
        test::await(provider.sendMessage(QStringLiteral("看看进度")));

        // Has to be an assertion that stops the test, because the loop below indexes the requests
        // by this size.
        ASSERT_EQ(fresh.requests().size(), c.toolsSent.size());
        for (size_t i = 0; i < c.toolsSent.size(); ++i) {
            EXPECT_EQ(fresh.requests()[i].json().contains("tools"), c.toolsSent[i]) << "request " << i;
        }
        EXPECT_FALSE(provider.isGenerating());
        EXPECT_EQ(t.core->user().todayMl(), drankBefore);
        const auto m = provider.messages();
        EXPECT_EQ(m.back().content, QStringLiteral("今天进度不错"));
        EXPECT_EQ(m.back().status, MessageStatus::done);
        EXPECT_FALSE(m.back().hasToolCalls());
        // One result per tool pass and no more: the late call of the closing request leaves no
        // result, just as it leaves no call on the last message.
        EXPECT_EQ(std::count_if(m.begin(), m.end(),
                                [](const ChatMessage& x) { return x.role == MessageRole::tool; }),
                  toolPasses);
        EXPECT_EQ(storageForms(t.core->chatStorage().loadMessages()), storageForms(m));
    }
}

TEST_F(ChatProviderTest, ErrorsBecomeBubblesAndAreNotSavedUntilTheNextFinishedAnswer) {
    test::await(chat->init());

    // Before any text: the placeholder goes, an error bubble comes.
    server.enqueue(Reply::error(500, kErrorBody.toUtf8()));
    send(QStringLiteral("第一问"));
    auto m = chat->messages();
    // Welcome, question and error bubble. With the placeholder still there it would be four.
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[2].content, QStringLiteral("抱歉，出了点问题：API 错误 (500): x"));
    EXPECT_EQ(m[2].status, MessageStatus::error);
    EXPECT_EQ(m[2].role, MessageRole::assistant);
    EXPECT_FALSE(chat->isGenerating());
    EXPECT_FALSE(storedHistory().has_value());

    // After some text: that bubble keeps its text and is marked as failed.
    server.enqueue(Reply::stream({sse::text(QStringLiteral("一半"))}, 5ms).thenDrop());
    send(QStringLiteral("第二问"));
    m = chat->messages();
    ASSERT_EQ(m.size(), 5u);
    // The text is kept as it was and the reason is not added to it, so here the reason can only be
    // read from lastError().
    EXPECT_EQ(m[4].content, QStringLiteral("一半"));
    EXPECT_EQ(m[4].status, MessageStatus::error);
    EXPECT_TRUE(chat->lastError().startsWith(QStringLiteral("网络错误：")))
        << chat->lastError().toStdString();
    EXPECT_FALSE(storedHistory().has_value());

    // Text, then a line that is not UTF-8 in the same network piece: the text still stays.
    server.enqueue(Reply::stream({sse::text(QStringLiteral("部分回答")) + "data: \xff\xfe\n\n"}, 5ms));
    send(QStringLiteral("第二问半"));
    m = chat->messages();
    // Each failed turn has added two messages so far, a question and one failed bubble: three,
    // five, now seven.
    ASSERT_EQ(m.size(), 7u);
    EXPECT_EQ(m[6].content, QStringLiteral("部分回答"));
    EXPECT_EQ(m[6].status, MessageStatus::error);
    EXPECT_EQ(chat->lastError(), QStringLiteral("未知错误：AI 返回的内容不是有效的 UTF-8 文本"));

    // A failure in a later pass, after a tool step, also saves nothing.
    server.enqueue(toolReply({{QStringLiteral("c1"), QStringLiteral("get_today_progress")}}));
    server.enqueue(Reply::error(429, kErrorBody.toUtf8()));
    send(QStringLiteral("第三问"));
    // Status 429 has a fixed wording of its own, so the server's "x" does not appear in it as it
    // does for 500.
    EXPECT_EQ(chat->messages().back().content, QStringLiteral("抱歉，出了点问题：请求太频繁，请稍后再试"));
    EXPECT_FALSE(storedHistory().has_value());

    // The next finished answer stores everything, the failed turns included.
    server.enqueue(textReply({QStringLiteral("好了")}));
    send(QStringLiteral("第四问"));
    const auto loaded = t.core->chatStorage().loadMessages();
    // Saving adds everything that is not stored yet, not just the last exchange, so the two lists
    // have equal length.
    ASSERT_EQ(loaded.size(), chat->messages().size());
    EXPECT_EQ(loaded[2].content, QStringLiteral("抱歉，出了点问题：API 错误 (500): x"));
    // The error status survives saving and loading, so a failed bubble still looks failed after a
    // restart.
    EXPECT_EQ(loaded[2].status, MessageStatus::error);
    EXPECT_EQ(loaded.back().content, QStringLiteral("好了"));
}

TEST_F(ChatProviderTest, AnAnswerWithNothingInItIsAnErrorBubble) {
    test::await(chat->init());
    const struct {
        const char* what;
        Reply reply;
    } cases[] = {
        // The line break never comes before the connection closes: the line is not an event.
        {"the only data line is unfinished",
         Reply::stream({sse::text(QStringLiteral("你好")).chopped(2)}, 5ms)},
        {"a finish and nothing else", Reply::stream({sse::finish(QStringLiteral("stop")), sse::done()}, 5ms)},
    };
    for (const auto& c : cases) {
        // All cases share one conversation, which keeps growing. The checks therefore look at the
        // last message and not at a fixed position.
        server.enqueue(c.reply);
        send(QStringLiteral("在吗"));
        const auto m = chat->messages();
        EXPECT_EQ(m.back().role, MessageRole::assistant) << c.what;
        EXPECT_EQ(m.back().status, MessageStatus::error) << c.what;
        // No text was shown in this turn, so the reason itself becomes the bubble. After partial
        // text it would stay out of the bubble.
        EXPECT_EQ(m.back().content, QStringLiteral("抱歉，出了点问题：模型未返回任何内容，请重试")) << c.what;
        EXPECT_EQ(chat->lastError(), ChatProvider::kEmptyAnswerMessage) << c.what;
        EXPECT_FALSE(chat->isGenerating()) << c.what;
    }
}

TEST_F(ChatProviderTest, AnOverlongAnswerStopsWithWhatWasShownAndIsSentBackCut) {
    test::await(chat->init());
    // 100 pieces of 1000 characters (3000 bytes each), then the stream would stall: a stream that
    // is not stopped at the limit ends in a receive time-out instead.
    std::vector<QByteArray> pieces;
    // One such character is a single unit in a QString but three bytes in UTF-8, so the whole
    // stream would be 300000 bytes.
    for (int i = 0; i < 100; ++i) pieces.push_back(sse::text(QString(1000, u'水')));
    server.enqueue(Reply::stream(std::move(pieces), 1ms).thenStall());
    send(QStringLiteral("写一篇长文"));
    const ChatMessage answer = chat->messages().back();
    EXPECT_EQ(chat->lastError(), AiService::kAnswerTooLongMessage);
    EXPECT_EQ(answer.status, MessageStatus::error);
    EXPECT_GE(answer.content.size(), 80 * 1000) << "the text shown so far stays";
    // The limit is in bytes, while the check above counts characters. The extra 3000 allows for
    // the one piece that crosses the limit.
    EXPECT_LE(answer.content.toUtf8().size(), AiService::kMaxAnswerBytes + 3000);

    server.enqueue(textReply({QStringLiteral("好的")}));
    send(QStringLiteral("短一点"));
    const ordered_json sent = requestMessages(1);
    // The last entry is the new question, so the one before it is the overlong answer. It is sent
    // as context even though it ended as an error.
    const std::string longSent = sent[sent.size() - 2]["content"].get<std::string>();
    // The note about the cut is part of the allowed length and does not come on top of it.
    EXPECT_LE(QString::fromStdString(longSent).size(), ChatProvider::kApiMessageChars);
    EXPECT_TRUE(QString::fromStdString(longSent).endsWith(QStringLiteral("（内容过长，已截断）")));
    EXPECT_EQ(sent.back()["content"], "短一点");
}

// Calls buildApiMessages directly, without a server or a stored conversation, so the two size
// limits can be tested on exact input.
TEST(ChatRequestWindow, HistoryIsBoundedByMessageAndInTotal) {
    const auto message = [](int i, qsizetype size) {
        ChatMessage m;
        m.id = QString::number(i);
        m.role = i % 2 ? MessageRole::user : MessageRole::assistant;
        // The number at the end identifies a short message. In a long one it is cut off with the
        // rest.
        m.content = QString(size, u'水') + QString::number(i);
        return m;
    };
    const auto contents = [](const ordered_json& sent) {
        QStringList out;
        // Starts at 1 because entry 0 is the prompt, which does not count towards the history.
        for (size_t i = 1; i < sent.size(); ++i)
            out << QString::fromStdString(sent[i]["content"].get<std::string>());
        return out;
    };
    const auto total = [](const QStringList& list) {
        qsizetype n = 0;
        for (const auto& c : list) n += c.size();
        return n;
    };

    // Twenty long messages: the newest ones, each cut, up to the total; the oldest stay home.
    std::vector<ChatMessage> longOnes;
    for (int i = 0; i < 20; ++i) longOnes.push_back(message(i, 50000));
    QStringList sent = contents(ChatProvider::buildApiMessages(longOnes, QStringLiteral("prompt")));
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_LE(total(sent), ChatProvider::kApiHistoryChars);
    // Cutting each message is not enough to fit twenty of them, so whole messages have to be
    // dropped as well.
    EXPECT_LT(sent.size(), 20);
    EXPECT_TRUE(sent.back().startsWith(QString(100, u'水')));
    for (const auto& c : sent) EXPECT_LE(c.size(), ChatProvider::kApiMessageChars);

    // One enormous newest message still goes, cut; short ones pass untouched.
    std::vector<ChatMessage> mixed{message(1, 10), message(2, 10), message(3, 1000000)};
    sent = contents(ChatProvider::buildApiMessages(mixed, QStringLiteral("prompt")));
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[0], QString(10, u'水') + QStringLiteral("1"));
    // The cut text and its note together fill the limit exactly.
    EXPECT_EQ(sent[2].size(), ChatProvider::kApiMessageChars);
    EXPECT_TRUE(sent[2].endsWith(QStringLiteral("…（内容过长，已截断）")));
}

TEST_F(ChatProviderTest, OnlyTheLastTwentyMessagesAreSentAndNoHalfToolExchange) {
    // With the new question there are 25 messages, numbered 0 to 24, so the last twenty are 5 to
    // 24. Of these, 5 and 9 are dropped as results without a complete exchange and 10 as a call
    // with neither answer nor text. Message 8 keeps its text but loses its calls. That leaves
    // seventeen, and eighteen with the prompt.
    std::vector<ChatMessage> history{
        stored(MessageRole::user, QStringLiteral("u0")),
        stored(MessageRole::assistant, QStringLiteral("a1")),
        stored(MessageRole::user, QStringLiteral("u2")),
        stored(MessageRole::assistant, QStringLiteral("a3")),
        storedCalls({QStringLiteral("c1")}),  // 4: falls out of the window ...
        storedResult(QStringLiteral("c1")),   // 5: ... so its result is left out
        stored(MessageRole::assistant, QStringLiteral("a6")),
        stored(MessageRole::user, QStringLiteral("u7")),
        storedCalls({QStringLiteral("c2"), QStringLiteral("c3")},
                    QStringLiteral("让我看看")),  // 8: c3 unanswered
        storedResult(QStringLiteral("c2")),       // 9: its exchange is incomplete
        storedCalls({QStringLiteral("c4")}),      // 10: unanswered and without text
        stored(MessageRole::user, QStringLiteral("u11")),
        storedCalls({QStringLiteral("c5")}),  // 12: complete
        storedResult(QStringLiteral("c5"), QStringLiteral(R"({"today_ml":0})")),
        stored(MessageRole::assistant, QStringLiteral("a14")),
    };
    // Odd numbers are the user's and even ones the assistant's, so the question m24 follows a user
    // message.
    for (int i = 15; i < 24; ++i) {
        history.push_back(
            stored(i % 2 ? MessageRole::user : MessageRole::assistant, QStringLiteral("m%1").arg(i)));
    }
    seed(history);
    ASSERT_EQ(chat->messages().size(), 24u);

    server.enqueue(textReply({QStringLiteral("ok")}));
    send(QStringLiteral("m24"));

    std::vector<std::string> sent;
    // Reduces each sent message to one short line. Calls are looked for before text, so
    // "assistant:让我看看" can only appear if that message went out without its calls.
    for (const auto& m : requestMessages(0)) {
        std::string line = m["role"].get<std::string>() + ":";
        if (m.contains("tool_calls"))
            line += "calls " + m["tool_calls"][0]["id"].get<std::string>();
        else if (m.contains("tool_call_id"))
            line += "result " + m["tool_call_id"].get<std::string>();
        else if (m["role"] != "system")
            line += m["content"].get<std::string>();
        sent.push_back(line);
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"system:", "assistant:a6", "user:u7", "assistant:让我看看",
                                              "user:u11", "assistant:calls c5", "tool:result c5",
                                              "assistant:a14", "user:m15", "assistant:m16", "user:m17",
                                              "assistant:m18", "user:m19", "assistant:m20", "user:m21",
                                              "assistant:m22", "user:m23", "user:m24"}));
}

TEST_F(ChatProviderTest, SummariesNeedThreeSpokenMessagesAndGoIntoLongTermMemory) {
    const ChatMessage welcome = stored(MessageRole::assistant, ChatProvider::kWelcomeText);
    const ChatMessage question = stored(MessageRole::user, QStringLiteral("喝多少合适？"));
    const ChatMessage answer = stored(MessageRole::assistant, QStringLiteral("每天 2 升左右"));

    // Welcome and one question: too little.
    seed({welcome, question});
    // Two spoken messages are below the minimum of three, so the call returns without sending
    // anything.
    test::await(chat->generateSummary());
    EXPECT_TRUE(server.requests().empty());

    // Welcome, question and answer: summarised (tool steps and placeholders are not spoken).
    seed(
        {welcome, question, storedCalls({QStringLiteral("c1")}), storedResult(QStringLiteral("c1")), answer});
    // The reply has blanks in front and a line break at the end, and the stored summary below has
    // neither: it is trimmed before it is saved.
    server.enqueue(textReply({QStringLiteral("  用户关心每日饮水量"), QStringLiteral("。\n")}));
    test::await(chat->generateSummary());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(requestHasTools(0));
    // The summary has a system prompt of its own instead of the chat's. The conversation goes into
    // a single user message with a speaker label on each line, and the tool call and its result
    // are missing from it.
    const ordered_json expected = ordered_json::array(
        {{{"role", "system"}, {"content", "你是一个简洁的对话摘要助手。"}},
         {{"role", "user"},
          {"content",
           (QStringLiteral(
                "请用一两句话（50字以内）总结以下对话的要点，重点关注用户的健康信息和需求：\n\n助手：") +
            ChatProvider::kWelcomeText + QStringLiteral("\n用户：喝多少合适？\n助手：每天 2 升左右"))
               .toStdString()}}});
    EXPECT_EQ(requestMessages(0), expected);
    EXPECT_EQ(t.core->chatStorage().getSummaries(), QStringList{QStringLiteral("用户关心每日饮水量。")});
    // The same summary is kept in two places, the chat storage's list and the box of session
    // records, so both are checked.
    const auto records = Box<SessionSummary>(t.core->objects(), BoxNames::SessionSummaries).values();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].summary, QStringLiteral("用户关心每日饮水量。"));

    // Leaving the chat calls for a summary from the third user message on.
    seed({welcome, question, answer, stored(MessageRole::user, QStringLiteral("q2"))});
    // This rule counts only the user's messages: here there are two, with q3 below three.
    // generateSummary itself counts what both sides said, which is why one question and one answer
    // after the welcome were enough above.
    EXPECT_FALSE(chat->shouldGenerateSummary());
    seed({welcome, question, answer, stored(MessageRole::user, QStringLiteral("q2")),
          stored(MessageRole::user, QStringLiteral("q3"))});
    EXPECT_TRUE(chat->shouldGenerateSummary());

    // Only the last ten spoken messages go out; a failed summary is only logged.
    std::vector<ChatMessage> many;
    for (int i = 0; i < 12; ++i) {
        many.push_back(
            stored(i % 2 ? MessageRole::assistant : MessageRole::user, QStringLiteral("x%1").arg(i)));
    }
    seed(many);
    server.enqueue(Reply::error(500, kErrorBody.toUtf8()));
    // The capture has to exist before the call, or the message would be logged unseen.
    log::Capture logs;
    test::await(chat->generateSummary());
    EXPECT_TRUE(logs.contains(QStringLiteral("Summary generation failed (non-blocking): API 错误 (500): x")));
    const QString request = QString::fromStdString(requestMessages(1)[1]["content"]);
    // Twelve messages x0 to x11 leave x2 to x11 as the last ten. The line break is part of the
    // search because a plain "x1" would also be found in x10 and x11.
    EXPECT_FALSE(request.contains(QStringLiteral("x1\n")));
    // The empty line in front shows that x2 is the first line of the conversation, directly after
    // the instruction.
    EXPECT_TRUE(request.contains(QStringLiteral("\n\n用户：x2\n")));
    EXPECT_TRUE(request.endsWith(QStringLiteral("助手：x11")));
    // Still the one summary from the earlier success: the failed request stored nothing.
    EXPECT_EQ(t.core->chatStorage().getSummaries().size(), 1);
}

TEST_F(ChatProviderTest, ClearingStartsOverWithANewWelcome) {
    test::await(chat->init());
    server.enqueue(textReply({QStringLiteral("你好")}));
    send(QStringLiteral("hi"));
    ASSERT_TRUE(storedHistory().has_value());
    const QString oldWelcome = chat->messages()[0].id;

    // Attached after the first exchange, so it counts only what clearing announces: one notice for
    // the whole change.
    QSignalSpy changed(chat.get(), &ChatProvider::changed);
    chat->clearHistory();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(storedHistory().has_value());
    ASSERT_EQ(chat->messages().size(), 1u);
    EXPECT_EQ(chat->messages()[0].content, ChatProvider::kWelcomeText);
    // The text is the same, but a new id marks it as another message, so a list keyed by id would
    // not take it for the old bubble.
    EXPECT_NE(chat->messages()[0].id, oldWelcome);
    EXPECT_FALSE(chat->isGenerating());

    // After dispose nothing is announced any more.
    chat->dispose();
    chat->clearHistory();
    // The count is still the one from before dispose(), so the second clearing sent no notice.
    EXPECT_EQ(changed.count(), 1);
}
