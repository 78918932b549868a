/*
 * Checks how a chat message is written to and read from its stored form and its API form, and how
 * the storage service keeps the chat history and the session summaries. The ChatMessageForms tests
 * need no core and compare JSON. The fixture tests run on a temporary core: helpers build numbered
 * messages, the service saves them, and the result is read back either through the service or
 * straight from the raw preference text, so that writing and loading can be checked apart. Both
 * routes meet in the core's preferences under the key chat_messages.
 */
#include <gtest/gtest.h>

#include "ai/chat_storage_service.h"
#include "models/chat_message.h"
#include "models/session_summary.h"
#include "storage/boxes.h"
#include "support/temp_core.h"

using namespace tidelo;
using nlohmann::ordered_json;

namespace {

class ChatStorageTest : public ::testing::Test {
protected:
    test::TempCore t;
    // Must stay below t: members are initialised in declaration order, and this reference is taken
    // out of t's core.
    ChatStorageService& storage = t.core->chatStorage();

    // Numbers messages from 1 in order of creation, so the first is m1, stamped one second after
    // the clock's time. Ids and timestamps follow the order of the calls, whatever position a
    // message later takes in a list.
    ChatMessage msg(MessageRole role, const QString& content, MessageStatus status = MessageStatus::done) {
        ++serial_;
        return ChatMessage{.id = QStringLiteral("m%1").arg(serial_),
                           .role = role,
                           .content = content,
                           .timestamp = t.clock->now().addSecs(serial_),
                           .status = status,
                           .toolCalls = std::nullopt,
                           .toolCallId = std::nullopt};
    }
    // An assistant message without text that makes a single call. The callId is what pairs it with
    // the resultMsg built from the same text.
    ChatMessage callMsg(const QString& callId) {
        ChatMessage m = msg(MessageRole::assistant, QString());
        m.toolCalls = std::vector<ToolCall>{ToolCall{callId, QStringLiteral("add_drink"), {{"ml", 250}}}};
        return m;
    }
    ChatMessage resultMsg(const QString& callId) {
        ChatMessage m = msg(MessageRole::tool, QStringLiteral(R"({"success":true})"));
        m.toolCallId = callId;
        return m;
    }
    // Parses the raw preference instead of calling loadMessages, so a test sees what was written.
    // The key must exist, because the value is dereferenced without a check.
    QStringList storedIds() const {
        QStringList ids;
        for (const auto& m : ordered_json::parse(t.core->prefs().getString(QStringLiteral("chat_messages"))->toStdString()))
            ids.append(QString::fromStdString(m.at("id").get<std::string>()));
        return ids;
    }
    // Bypasses the service, so that text which saveMessages would not produce can be put in the
    // store.
    void storeRaw(const char* json) { t.core->prefs().setString(QStringLiteral("chat_messages"), QString::fromUtf8(json)); }

private:
    int serial_ = 0;
};

}  // namespace

TEST(ChatMessageForms, StorageFormHasItsMembersInOrderAndRoundTrips) {
    // The 42 milliseconds must come out as .042, while the zone set here leaves no trace in the
    // text. The absent toolCallId must give no member at all.
    ChatMessage m{.id = QStringLiteral("1772672400000000_3"),
                  .role = MessageRole::assistant,
                  .content = QStringLiteral("好的，帮你记下"),
                  .timestamp = QDateTime(QDate(2026, 3, 5), QTime(9, 30, 1, 42), QTimeZone("Asia/Shanghai")),
                  .status = MessageStatus::error,
                  .toolCalls = std::vector<ToolCall>{ToolCall{QStringLiteral("call_1"), QStringLiteral("add_drink"),
                                                              {{"ml", 250}, {"description", "温水"}}}},
                  .toolCallId = std::nullopt};
    const ordered_json map = m.toStorageMap();
    // Comparing the dumped text makes member order count. The arguments are a JSON text held
    // inside a JSON string, hence their escaped quotes.
    EXPECT_EQ(map.dump(),
              R"({"id":"1772672400000000_3","role":"assistant","content":"好的，帮你记下","timestamp":"2026-03-05T09:30:01.042",)"
              R"("status":"error","toolCalls":[{"id":"call_1","type":"function","function":{"name":"add_drink",)"
              R"("arguments":"{\"ml\":250,\"description\":\"温水\"}"}}]})");
    const ChatMessage back = ChatMessage::fromStorageMap(map);
    EXPECT_EQ(back.toStorageMap(), map);
    // Reading decodes that string again: in memory the arguments are an object, in the store they
    // are text.
    EXPECT_EQ(back.toolCalls->at(0).arguments, (ordered_json{{"ml", 250}, {"description", "温水"}}));

    // An empty list is still written; absent stays absent.
    m.toolCalls = std::vector<ToolCall>{};
    m.toolCallId = QStringLiteral("call_0");
    EXPECT_EQ(m.toStorageMap()["toolCalls"], ordered_json::array());
    EXPECT_EQ(m.toStorageMap()["toolCallId"], "call_0");
    m.toolCalls.reset();
    EXPECT_FALSE(m.toStorageMap().contains("toolCalls"));
}

TEST(ChatMessageForms, StorageFormReaderFillsDefaultsAndRejectsMissingIdOrTimestamp) {
    const auto read = [](const char* json) { return ChatMessage::fromStorageMap(ordered_json::parse(json)); };
    // An unknown role falls back to user, a missing status to done and missing content to an empty
    // string. The fraction .042123 is cut to 42 ms.
    const ChatMessage m = read(R"({"id":"a","role":"moderator","timestamp":"2026-03-05T09:30:01.042123"})");
    EXPECT_EQ(m.role, MessageRole::user);
    EXPECT_EQ(m.status, MessageStatus::done);
    EXPECT_EQ(m.content, QString());
    EXPECT_EQ(m.timestamp.time(), QTime(9, 30, 1, 42));
    EXPECT_FALSE(m.toolCalls.has_value());
    EXPECT_EQ(read(R"({"id":"a","timestamp":"2026-03-05T09:30:01","status":"bogus"})").status, MessageStatus::done);
    EXPECT_EQ(read(R"({"id":"a","timestamp":"2026-03-05T09:30:01","status":"streaming","role":"tool"})").role,
              MessageRole::tool);

    // Tool-call arguments already decoded, unreadable, or of another type.
    const ChatMessage calls = read(
        R"({"id":"a","timestamp":"2026-03-05T09:30:01","toolCalls":[)"
        R"({"function":{"name":"x","arguments":{"ml":1}}},{"id":"2","function":{"name":"y","arguments":"[1]"}},)"
        R"({"id":"3","function":{"arguments":7}}]})");
    ASSERT_EQ(calls.toolCalls->size(), 3u);
    EXPECT_EQ(calls.toolCalls->at(0), (ToolCall{QString(), QStringLiteral("x"), {{"ml", 1}}}));
    EXPECT_EQ(calls.toolCalls->at(1).arguments, ordered_json::object());
    EXPECT_EQ(calls.toolCalls->at(2), (ToolCall{QStringLiteral("3"), QString(), ordered_json::object()}));

    // Id and timestamp have no default, so a missing or unreadable one throws. A function that is
    // not an object throws as well, unlike bad arguments inside it.
    EXPECT_ANY_THROW(read(R"({"id":"a"})"));
    EXPECT_ANY_THROW(read(R"({"timestamp":"2026-03-05T09:30:01"})"));
    EXPECT_ANY_THROW(read(R"({"id":"a","timestamp":"yesterday"})"));
    EXPECT_ANY_THROW(read(R"({"id":"a","timestamp":"2026-03-05T09:30:01","toolCalls":[{"function":"x"}]})"));
}

TEST(ChatMessageForms, ApiFormSendsToolCallsWithoutText) {
    ChatMessage m{.id = QStringLiteral("1"),
                  .role = MessageRole::assistant,
                  .content = QStringLiteral("我来记一下"),
                  .timestamp = QDateTime(QDate(2026, 3, 5), QTime(9, 0)),
                  .status = MessageStatus::done,
                  .toolCalls = std::vector<ToolCall>{ToolCall{QStringLiteral("c1"), QStringLiteral("add_drink"), {{"ml", 250}}}},
                  .toolCallId = std::nullopt};
    // With calls present the content is sent as null although the message has text. Id, timestamp
    // and status do not appear in the API form.
    EXPECT_EQ(m.toApiMap().dump(),
              R"({"role":"assistant","content":null,"tool_calls":[{"id":"c1","type":"function",)"
              R"("function":{"name":"add_drink","arguments":"{\"ml\":250}"}}]})");
    // An empty list counts as no calls here, so the text is sent again; the stored form, by
    // contrast, writes the empty list.
    m.toolCalls = std::vector<ToolCall>{};
    EXPECT_EQ(m.toApiMap().dump(), R"({"role":"assistant","content":"我来记一下"})");
    ChatMessage result = m.copyWith(MessageStatus::done, QStringLiteral(R"({"ok":true})"));
    result.role = MessageRole::tool;
    result.toolCalls.reset();
    result.toolCallId = QStringLiteral("c1");
    EXPECT_EQ(result.toApiMap().dump(), R"({"role":"tool","content":"{\"ok\":true}","tool_call_id":"c1"})");
}

TEST_F(ChatStorageTest, KeepsTheLastFiftyFinishedMessagesAndRoundTrips) {
    std::vector<ChatMessage> list;
    list.push_back(msg(MessageRole::system, QStringLiteral("prompt")));
    // Positions: 0 is the prompt, 1 to 60 are u0 to u59, 61 is the error and 62 the streaming
    // message.
    for (int i = 0; i < 60; ++i) list.push_back(msg(MessageRole::user, QStringLiteral("u%1").arg(i)));
    list.push_back(msg(MessageRole::assistant, QStringLiteral("出错了"), MessageStatus::error));
    list.push_back(msg(MessageRole::assistant, QStringLiteral("正在"), MessageStatus::streaming));
    storage.saveMessages(list);

    const auto loaded = storage.loadMessages();
    ASSERT_EQ(loaded.size(), 50u);
    // The streaming message is left out, so the window of 50 ends at position 61 and starts at 12,
    // which is u11: 49 user messages plus the error, which counts as finished.
    EXPECT_EQ(loaded.front().content, QStringLiteral("u11"));
    EXPECT_EQ(loaded.back().status, MessageStatus::error);
    // The wall time is kept (the stored form has no zone), so compare the stored forms.
    EXPECT_EQ(loaded.back().toStorageMap(), list[61].toStorageMap());
    storage.clear();
    EXPECT_TRUE(storage.loadMessages().empty());
    // Clearing removes the key itself instead of storing an empty list.
    EXPECT_FALSE(t.core->prefs().contains(QStringLiteral("chat_messages")));
}

TEST_F(ChatStorageTest, WindowNeverStartsInsideAToolExchange) {
    // A result whose call is not in the list. In this message format a tool result answers an
    // earlier call, so a history may not open with one.
    const auto orphan = resultMsg(QStringLiteral("c0"));
    const auto call = callMsg(QStringLiteral("c1"));
    const auto result = resultMsg(QStringLiteral("c1"));
    const auto answer = msg(MessageRole::assistant, QStringLiteral("记好了"));
    storage.saveMessages({orphan, call, result, answer});
    EXPECT_EQ(storedIds(), (QStringList{call.id, result.id, answer.id}));

    const auto unanswered = callMsg(QStringLiteral("c2"));
    const auto question = msg(MessageRole::user, QStringLiteral("今天喝了多少"));
    // The orphan goes first, then the call to c2, which no result follows, so the window opens at
    // the question. The answered exchange after it stays whole.
    storage.saveMessages({orphan, unanswered, question, call, result});
    EXPECT_EQ(storedIds(), (QStringList{question.id, call.id, result.id}));

    // Nothing is left once the unanswered call is dropped, yet the key is still written, as an
    // empty list.
    storage.saveMessages({callMsg(QStringLiteral("c3"))});
    EXPECT_EQ(*t.core->prefs().getString(QStringLiteral("chat_messages")), QStringLiteral("[]"));
}

// Two conversations on one folder (the app's and the command line's chat): each adds what it has
// that the store lacks, so neither exchange overwrites the other and nothing is stored twice.
TEST_F(ChatStorageTest, AppendingKeepsWhatAnotherConversationStoredAndNothingTwice) {
    // Created before theirs but appended after it: the expected order theirs, mine, reply shows
    // that the store keeps the order of appending and does not sort by id or timestamp.
    const auto mine = msg(MessageRole::user, QStringLiteral("我喝了一杯"));
    const auto reply = msg(MessageRole::assistant, QStringLiteral("记好了"));
    const auto theirs = msg(MessageRole::user, QStringLiteral("今天喝了多少"));
    storage.appendMessages({theirs});
    storage.appendMessages({mine, reply});
    EXPECT_EQ(storedIds(), (QStringList{theirs.id, mine.id, reply.id}));
    const auto next = msg(MessageRole::user, QStringLiteral("还差多少"));
    storage.appendMessages({mine, reply, next});
    EXPECT_EQ(storedIds(), (QStringList{theirs.id, mine.id, reply.id, next.id}));
}

TEST_F(ChatStorageTest, DamagedHistoryLoadsEmptyAndIsLeftInPlace) {
    // In turn: no JSON, an object where a list belongs, an entry without a timestamp, and a good
    // entry followed by a bad one. The last shows that one bad entry empties the whole result.
    for (const char* damaged : {"not json", R"({"id":"a"})", R"([{"id":"a","content":"hi"}])",
                                R"([{"id":"a","timestamp":"2026-03-05T09:00:00.000"},{"id":"b"}])"}) {
        storeRaw(damaged);
        EXPECT_TRUE(storage.loadMessages().empty()) << damaged;
        // Loading must not write: the damaged text stays exactly as it was.
        EXPECT_EQ(*t.core->prefs().getString(QStringLiteral("chat_messages")), QString::fromUtf8(damaged));
    }
}

TEST_F(ChatStorageTest, SummaryTextsKeepTheLastTenAndRecordsTheNewestThirty) {
    EXPECT_TRUE(storage.getSummaries().isEmpty());
    // Unreadable text counts as no summaries, and the additions below start a new list over it.
    t.core->prefs().setString(QStringLiteral("chat_summaries"), QStringLiteral("{broken"));
    EXPECT_TRUE(storage.getSummaries().isEmpty());

    // The summaries live in two places: short texts in the preferences, read by getSummaries, and
    // full records in this box of the object store. Each has its own limit.
    Box<SessionSummary> box(t.core->objects(), BoxNames::SessionSummaries);
    // The clock moves one minute after each addition, so the records get distinct creation times.
    for (int i = 1; i <= 30; ++i) {
        storage.addSummary(QStringLiteral("s%1").arg(i));
        t.clock->advanceMs(60'000);
    }
    EXPECT_EQ(box.size(), 30);
    QStringList expected;
    for (int i = 21; i <= 30; ++i) expected.append(QStringLiteral("s%1").arg(i));
    EXPECT_EQ(storage.getSummaries(), expected);

    // The 31st record pushes out the oldest. The clock has not moved since, so its createdAt can
    // be compared with now.
    storage.addSummary(QStringLiteral("s31"));
    const auto records = box.values();
    ASSERT_EQ(records.size(), 30u);
    EXPECT_EQ(records.front().summary, QStringLiteral("s2"));  // exactly s1 went
    EXPECT_EQ(records.back().summary, QStringLiteral("s31"));
    EXPECT_EQ(records.back().createdAt, t.clock->now());
    EXPECT_TRUE(records.back().topics.isEmpty());
    EXPECT_EQ(storage.getSummaries().back(), QStringLiteral("s31"));
    EXPECT_EQ(storage.getSummaries().size(), 10);
}
