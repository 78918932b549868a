// The chat tab's controller against the fake chat-completions server: its list of bubbles follows
// the conversation one message at a time.

#include "features/chat/chat_controller.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "features/chat/providers/chat_provider.h"
#include "features/chat/utils/chat_view_rules.h"
#include "storage/preference_store.h"
#include "storage/secure_store.h"
#include "support/coro.h"
#include "support/fake_chat_server.h"
#include "support/qt_printers.h"
#include "support/temp_core.h"

using namespace tidelo;
using namespace std::chrono_literals;
using test::FakeChatServer;
namespace sse = test::sse;

namespace {

using Reply = FakeChatServer::Reply;

// What the list shows, newest first: "id status content" per row.
QStringList chatRowsShown(const ChatMessageModel& model) {
    QStringList out;
    for (const ChatMessage& m : model.rows())
        out << m.id + u' ' + messageStatusName(m.status) + u' ' + m.content;
    return out;
}

// The same of the provider's conversation, by the screen's visibility rule.
QStringList chatRowsExpected(const ChatProvider& provider) {
    std::vector<ChatMessage> visible = chatview::visibleMessages(provider.messages());
    std::reverse(visible.begin(), visible.end());
    QStringList out;
    for (const ChatMessage& m : visible) out << m.id + u' ' + messageStatusName(m.status) + u' ' + m.content;
    return out;
}

}  // namespace

TEST(ChatControllerRows, FollowTheConversationOneMessageAtATime) {
    test::TempCore t;
    FakeChatServer server;
    t.core->prefs().setString(QStringLiteral("ai_base_url"), server.baseUrl());
    t.core->prefs().setBool(QStringLiteral("ai_use_backend_proxy"), false);
    test::await(t.secure->write(QStringLiteral("deepseek_api_key"), QStringLiteral("sk-test-0123456789")));
    test::await(t.core->user().loadProfile());

    ChatController chat(ChatController::servicesOf(*t.core));
    test::await(t.core->tasks().whenIdle());
    ASSERT_TRUE(chat.ready());
    ASSERT_TRUE(chat.available());
    ChatProvider& provider = *chat.provider();
    ChatMessageModel& model = *chat.messages();
    ASSERT_EQ(chatRowsShown(model), chatRowsExpected(provider));  // the welcome

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Between two streamed pieces the newest bubble may hold back its text; which rows there are,
    // in which order and state, is always the conversation's.
    QStringList mismatches;
    QObject::connect(&provider, &ChatProvider::changed, [&] {
        QStringList rows = chatRowsShown(model);
        QStringList want = chatRowsExpected(provider);
        for (QStringList* list : {&rows, &want})
            for (QString& row : *list) row = row.section(u' ', 0, 1);
        if (rows != want) mismatches << rows.join(u'|') + QStringLiteral(" vs ") + want.join(u'|');
    });

    // A tool pass (its call and result stay out of sight), then an answer in pieces.
    server.enqueue(
        Reply::stream({sse::toolCallStart(0, QStringLiteral("call_1"), QStringLiteral("get_today_progress")),
                       sse::toolCallArguments(0, QStringLiteral("{}")),
                       sse::finish(QStringLiteral("tool_calls")), sse::done()}));
    server.enqueue(
        Reply::stream({sse::text(QStringLiteral("今天")), sse::text(QStringLiteral("还差")),
                       sse::text(QStringLiteral("一点")), sse::finish(QStringLiteral("stop")), sse::done()},
                      5ms));
    ASSERT_TRUE(chat.send(QStringLiteral("我今天喝了多少？")));
    EXPECT_FALSE(chat.canSend());
    EXPECT_FALSE(chat.send(QStringLiteral("再问一次")));
    test::await(t.core->tasks().whenIdle());
    EXPECT_EQ(chatRowsShown(model), chatRowsExpected(provider));
    EXPECT_EQ(model.rows().front().content, QStringLiteral("今天还差一点"));
    EXPECT_EQ(inserted.count(), 2);  // the question, then the answer at its first text
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_TRUE(chat.canSend());

    // A failed answer: its hidden placeholder goes, the error bubble comes in at the front.
    server.enqueue(Reply::error(500, R"({"error":{"message":"scripted failure"}})"));
    ASSERT_TRUE(chat.send(QStringLiteral("还在吗？")));
    test::await(t.core->tasks().whenIdle());
    EXPECT_EQ(chatRowsShown(model), chatRowsExpected(provider));
    EXPECT_EQ(model.rows().front().status, MessageStatus::error);
    EXPECT_EQ(model.rows()[1].content, QStringLiteral("还在吗？"));
    EXPECT_EQ(inserted.count(), 4);
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(mismatches, QStringList());

    // Starting over replaces the whole list at once.
    chat.clearHistory();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(chatRowsShown(model), chatRowsExpected(provider));
    EXPECT_EQ(model.count(), 1);
}
