// What the chat tab shows of a conversation: the visible-message filter, the typing dots and the
// starter questions, the tool notices, the API-key error rule, and the list model's row updates.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimeZone>

#include "features/chat/chat_message_model.h"
#include "features/chat/utils/chat_view_rules.h"
#include "support/qt_printers.h"
#include "support/text.h"

using namespace tidelo;
using nlohmann::ordered_json;

namespace {


// Status defaults to done, so the tests name it only where it matters. The timestamp is fixed at
// 09:07:30, and the list model test relies on it for its time text.
ChatMessage msg(const char* id, MessageRole role, const char* content, MessageStatus status = MessageStatus::done) {
    ChatMessage m;
    m.id = s(id);
    m.role = role;
    m.content = s(content);
    m.status = status;
    m.timestamp = QDateTime(QDate(2026, 3, 5), QTime(9, 7, 30), QTimeZone("Asia/Shanghai"));
    return m;
}

// Reduces messages to their ids, so one comparison covers which ones were kept and in what order.
QStringList ids(const std::vector<ChatMessage>& messages) {
    QStringList out;
    for (const auto& m : messages) out << m.id;
    return out;
}

constexpr auto U = MessageRole::user;
constexpr auto A = MessageRole::assistant;
constexpr auto T = MessageRole::tool;
constexpr auto S = MessageRole::system;
constexpr auto streaming = MessageStatus::streaming;

}  // namespace

TEST(ChatView, ShowsUserMessagesAndAssistantTextOnly) {
    // An assistant message that only calls a tool: finished, but with no text to show.
    ChatMessage toolStep = msg("3", A, "", MessageStatus::done);
    toolStep.toolCalls = std::vector<ToolCall>{ToolCall{s("c1"), s("add_drink"), ordered_json::object()}};
    const std::vector<ChatMessage> conversation = {
        msg("0", A, "欢迎"), msg("1", S, "prompt"), msg("2", U, "记录一杯水"), toolStep,
        msg("4", T, R"({"success":true})"), msg("5", A, "已记录", MessageStatus::error), msg("6", A, "", streaming),
        msg("7", U, "")};
    // Dropped are 1 (system), 3 (assistant without text), 4 (tool result) and 6 (streaming, no
    // text yet). The failed answer 5 stays because it has text. Message 7 stays although it is
    // empty, since only assistant messages need text.
    EXPECT_EQ(ids(chatview::visibleMessages(conversation)), (QStringList{"0", "2", "5", "7"}));
}

TEST(ChatView, TypingDotsShowUntilTextStreamsAndChipsOnlyOnAFreshConversation) {
    const auto welcome = msg("0", A, "欢迎");
    const auto question = msg("1", U, "问题");
    // Same id as answered below, but still streaming. That status is what decides whether the dots
    // show.
    const auto growing = msg("2", A, "回", streaming);
    const auto answered = msg("2", A, "回答");
    struct Case {
        const char* what;
        bool generating;
        std::vector<ChatMessage> visible;
        bool typing;
        bool chips;
    };
    // The dots need generating to be true and no visible message that is still streaming. The
    // chips need an idle chat with at most the welcome message: 0 or 1 visible shows them, 3 hides
    // them, and generating hides them even with 1.
    const std::vector<Case> cases = {
        {"idle, welcome only", false, {welcome}, false, true},
        {"idle, nothing at all", false, {}, false, true},
        {"thinking after the question", true, {welcome, question}, true, false},
        {"text is streaming in", true, {welcome, question, growing}, false, false},
        // After a tool step the earlier answer is done: the dots come back for the next pass.
        {"tool pass after a finished bubble", true, {welcome, question, answered}, true, false},
        {"generating right after a clear", true, {welcome}, true, false},
        {"answered", false, {welcome, question, answered}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chatview::showsTypingIndicator(c.generating, c.visible), c.typing) << c.what;
        // Only the number of visible messages is passed, so the rule cannot tell a welcome message
        // from another single one.
        EXPECT_EQ(chatview::showsSuggestions(c.generating, c.visible.size()), c.chips) << c.what;
    }
}

TEST(ChatView, ToolNoticeTexts) {
    struct Case {
        const char* tool;
        const char* result;
        const char* notice;
    };
    // An empty notice means nothing is shown. success has to be the boolean true; the string
    // "true" does not count. A missing amount reads as 0, and a missing text or one of the wrong
    // type, such as title 7, reads as empty, so the notice still appears. A successful tool
    // without a notice of its own gives none, and neither does a result that is an array.
    const std::vector<Case> cases = {
        {"add_drink", R"({"success":true,"recorded_ml":250})", "💧 已记录 250ml"},
        {"add_drink", R"({"success":true})", "💧 已记录 0ml"},
        {"save_health_note", R"({"success":true,"saved_content":"对乳糖不耐受"})", "📝 已记住：对乳糖不耐受"},
        {"save_health_note", R"({"success":true})", "📝 已记住："},
        {"set_reminder", R"({"success":true,"title":"吃药"})", "⏰ 已设置提醒：吃药"},
        {"set_reminder", R"({"success":true,"title":7})", "⏰ 已设置提醒："},
        {"add_drink", R"({"success":false,"recorded_ml":250})", ""},
        {"add_drink", R"({"success":"true","recorded_ml":250})", ""},
        {"add_drink", R"({"error":"bad amount"})", ""},
        {"get_today_progress", R"({"success":true,"today_ml":800})", ""},
        {"add_drink", R"([1,2])", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chatview::toolNotice(s(c.tool), ordered_json::parse(c.result)), s(c.notice)) << c.tool << c.result;
}

TEST(ChatView, OnlyErrorsAboutTheKeyOfferTheSettings) {
    struct Case {
        const char* content;
        MessageStatus status;
        bool offers;
    };
    // Both conditions are needed: error status and a text about the key. "API 错误 (500)" shows that
    // the word API alone is not enough.
    const std::vector<Case> cases = {
        {"抱歉，出了点问题：API Key 未配置，请在设置中配置 Key 或启用后端代理", MessageStatus::error, true},
        {"抱歉，出了点问题：API Key 无效或已过期，请在设置中更换 Key", MessageStatus::error, true},
        {"抱歉，出了点问题：网络超时，请检查网络连接", MessageStatus::error, false},
        {"抱歉，出了点问题：API 错误 (500)", MessageStatus::error, false},
        // A normal answer that talks about keys is no error.
        {"你可以在设置里填写 API Key", MessageStatus::done, false},
    };
    for (const auto& c : cases) EXPECT_EQ(chatview::offersSettings(msg("1", A, c.content, c.status)), c.offers) << c.content;
}

TEST(ChatMessageModel, StreamingUpdatesOneRowAndNewMessagesInsertAtTheFront) {
    ChatMessageModel model;
    // The spies are attached before the first update, so the counts below include every signal the
    // model sends.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    const auto welcome = msg("0", A, "欢迎");
    const auto question = msg("1", U, "问题");
    // The first three updates each add one message and so insert one row, even the first into an
    // empty model. The fourth changes only the text and the fifth only the status, which gives the
    // two dataChanged signals.
    model.update({welcome});
    model.update({welcome, question});
    model.update({welcome, question, msg("2", A, "回", streaming)});
    model.update({welcome, question, msg("2", A, "回答", streaming)});
    model.update({welcome, question, msg("2", A, "回答")});

    // A reset would make an attached view rebuild its rows on every streamed piece of text.
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(inserted.count(), 3);
    ASSERT_EQ(changed.count(), 2);
    // Argument 0 of dataChanged is the top-left index. The growing answer is the newest message,
    // so only row 0 may be reported.
    for (const auto& signal : changed) EXPECT_EQ(signal.at(0).toModelIndex().row(), 0);
    // Newest first: row 0 is the answer.
    ASSERT_EQ(model.rowCount(), 3);
    const auto row = [&](int r, int role) { return model.data(model.index(r), role); };
    EXPECT_EQ(row(0, ChatMessageModel::ContentRole).toString(), s("回答"));
    EXPECT_EQ(row(0, ChatMessageModel::StatusRole).toString(), s("done"));
    EXPECT_EQ(row(1, ChatMessageModel::IsUserRole).toBool(), true);
    // Row 2 is the oldest message, the welcome. Its 09:07:30 is shown without the seconds.
    EXPECT_EQ(row(2, ChatMessageModel::TimeTextRole).toString(), s("09:07"));

    // A cleared conversation starts over with a new welcome message.
    model.update({msg("9", A, "欢迎")});
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model.rowCount(), 1);
}
