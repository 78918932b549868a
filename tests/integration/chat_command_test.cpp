// `tidelo chat` as a process against the fake chat-completions service on loopback.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "storage/database.h"
#include "storage/preference_store.h"
#include "support/fake_chat_server.h"
#include "support/qt_printers.h"
#include "tidelo_run.h"

using namespace tidelo;
using nlohmann::ordered_json;
using test::CliRun;
using test::FakeChatServer;
using test::runTidelo;
namespace sse = test::sse;

namespace {

// Each test has its own temporary directory and scripted server. tidelo runs as a separate
// process, so the two sides meet only in the tidelo.db file and over loopback HTTP. A test queues
// its replies before it starts the command, and they are consumed in that order: one reply for
// each request the process makes.
class ChatCommandTest : public ::testing::Test {
protected:
    // Both handles are local to the constructor, so they are closed before a test starts the
    // process that opens the same file. dir and server are members and already exist when this
    // body runs, which makes the path and the base URL usable here.
    ChatCommandTest() {
        Database db(QDir(dir.path()).filePath(QStringLiteral("tidelo.db")));
        PreferenceStore prefs(db);
        prefs.setString(QStringLiteral("ai_base_url"), server.baseUrl());
        prefs.setBool(QStringLiteral("ai_use_backend_proxy"), false);
        // An older installation's plain copy of the key: read when no keychain holds one.
        prefs.setString(QStringLiteral("deepseek_api_key"), QStringLiteral("sk-test-0123456789"));
        // Nothing listens there: the start-up's sign-in fails at once and stays on this machine.
        prefs.setString(QStringLiteral("backend_base_url"), QStringLiteral("http://127.0.0.1:1"));
    }

    // The fake service answers from this process, so the event loop runs while tidelo does.
    CliRun tidelo(const QStringList& args) { return runTidelo(dir.path(), args); }

    // Opens the file anew on every call, so it sees what the last process left behind. A missing
    // preference comes back as a null json, which the tests tell apart from an empty array.
    ordered_json storedHistory() {
        Database db(QDir(dir.path()).filePath(QStringLiteral("tidelo.db")));
        const auto text = PreferenceStore(db).getString(QStringLiteral("chat_messages"));
        return text ? ordered_json::parse(text->toStdString()) : ordered_json();
    }

    QTemporaryDir dir;
    FakeChatServer server;
};

}  // namespace

TEST_F(ChatCommandTest, ADrinkThroughTheAssistantIsRecordedAndTheExchangeStored) {
    // One question takes two replies. This one ends with tool_calls, which makes the process run
    // the tool and ask again; the second one carries the text.
    FakeChatServer::Reply call = FakeChatServer::Reply::stream(
        {sse::toolCallStart(0, QStringLiteral("call_1"), QStringLiteral("add_drink")),
         sse::toolCallArguments(0, QStringLiteral(R"({"ml": 300})")),
         sse::finish(QStringLiteral("tool_calls")), sse::done()});
    server.enqueue(call);
    server.enqueue(FakeChatServer::Reply::stream({sse::text(QStringLiteral("好的，")),
                                                  sse::text(QStringLiteral("已帮你记录 300ml 💧")),
                                                  sse::finish(QStringLiteral("stop")), sse::done()}));

    const CliRun r = tidelo({QStringLiteral("chat"), QStringLiteral("帮我记一杯300ml的水")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The two text pieces are joined and closed with one line break. The drink notice below goes
    // to standard error, so standard output holds the answer alone.
    EXPECT_EQ(r.out, QStringLiteral("好的，已帮你记录 300ml 💧\n"));
    EXPECT_TRUE(r.err.contains(QStringLiteral("💧 已记录 300ml\n"))) << r.err.toStdString();
    ASSERT_EQ(server.requests().size(), 2u);

    // A second process reads the state, which proves that the drink reached the disk.
    const CliRun state = tidelo({QStringLiteral("state")});
    const ordered_json s = ordered_json::parse(state.out.toStdString());
    EXPECT_EQ(s["todayMl"], 300);
    ASSERT_EQ(s["logs"].size(), 1u);
    EXPECT_EQ(s["logs"][0]["ml"], 300);
    EXPECT_EQ(s["logs"][0]["icon"], "💧");

    // Welcome, question, the call, its result, the answer.
    const ordered_json h = storedHistory();
    ASSERT_EQ(h.size(), 5u);
    EXPECT_EQ(h[1]["role"], "user");
    EXPECT_EQ(h[2]["role"], "assistant");
    EXPECT_EQ(h[2]["content"], "");
    // The arguments are stored as a JSON string written anew: the model sent {"ml": 300} with a
    // space, and it is kept as {"ml":300}. Comparing the dump also pins the order of the keys.
    EXPECT_EQ(
        h[2]["toolCalls"].dump(),
        R"([{"id":"call_1","type":"function","function":{"name":"add_drink","arguments":"{\"ml\":300}"}}])");
    EXPECT_EQ(h[3]["role"], "tool");
    EXPECT_EQ(h[3]["toolCallId"], "call_1");
    EXPECT_EQ(ordered_json::parse(h[3]["content"].get<std::string>())["today_total_ml"], 300);
    EXPECT_EQ(h[4]["content"], "好的，已帮你记录 300ml 💧");

    // The history shows what the chat screen shows; clearing starts over.
    const CliRun history = tidelo({QStringLiteral("chat"), QStringLiteral("--history")});
    // Five stored messages give three lines, because the call without text and the tool's result
    // are not listed. SkipEmptyParts drops the empty piece after the last line break.
    const QStringList lines = history.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << history.out.toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("] 阿汀：👋 你好！我是阿汀")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("] 我：帮我记一杯300ml的水")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("] 阿汀：好的，已帮你记录 300ml 💧")));

    EXPECT_EQ(tidelo({QStringLiteral("chat"), QStringLiteral("--clear")}).out,
              QStringLiteral("已清空对话\n"));
    // Clearing removes the preference itself instead of storing an empty list.
    EXPECT_TRUE(storedHistory().is_null());
    EXPECT_EQ(tidelo({QStringLiteral("chat"), QStringLiteral("--history")}).out.count(QLatin1Char('\n')), 1);
}

TEST_F(ChatCommandTest, AFailedAnswerGoesToStandardErrorWithStatusOne) {
    server.enqueue(FakeChatServer::Reply::error(401, R"({"error":{"message":"Authentication Fails"}})"));
    CliRun r = tidelo({QStringLiteral("chat"), QStringLiteral("你好")});
    // The message shown is tidelo's own wording for status 401, not the text in the server's body.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, QString());
    EXPECT_TRUE(
        r.err.contains(QStringLiteral("抱歉，出了点问题：API Key 无效或已过期，请在设置中更换 Key\n")))
        << r.err.toStdString();
    EXPECT_TRUE(storedHistory().is_null());

    // Broken off after some text: the text stays on standard output, the reason goes to standard error.
    server.enqueue(FakeChatServer::Reply::stream({sse::text(QStringLiteral("一半"))}).thenDrop());
    r = tidelo({QStringLiteral("chat"), QStringLiteral("再试")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, QStringLiteral("一半\n"));
    // Only the start of the message is compared; what follows the colon is left open.
    EXPECT_TRUE(r.err.contains(QStringLiteral("抱歉，出了点问题：网络错误："))) << r.err.toStdString();

    // Text, then a line that is not UTF-8, then the end, all in one network piece.
    server.enqueue(FakeChatServer::Reply::stream({sse::text(QStringLiteral("部分回答")) + "data: \xff\n\n"}));
    r = tidelo({QStringLiteral("chat"), QStringLiteral("第三次")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, QStringLiteral("部分回答\n"));
    EXPECT_TRUE(r.err.contains(QStringLiteral("抱歉，出了点问题：未知错误：AI 返回的内容不是有效的 UTF-8 文本")))
        << r.err.toStdString();
}

TEST_F(ChatCommandTest, DataLinesWithoutTheSpaceAndCrlfLineEndsAreRead) {
    // A line that begins with a colon is a comment in an event stream and must add nothing to the
    // answer. There is no finish event here, so [DONE] alone has to end the answer normally.
    server.enqueue(FakeChatServer::Reply::stream(
        {": keep-alive\r\n\r\n", R"(data:{"choices":[{"delta":{"content":"好的"}}]})" "\r\n\r\n",
         R"(data:{"choices":[{"delta":{"content":"，喝水吧"}}]})" "\r\n\r\n", "data:[DONE]\r\n\r\n"}));
    const CliRun r = tidelo({QStringLiteral("chat"), QStringLiteral("在吗")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("好的，喝水吧\n"));
}

TEST_F(ChatCommandTest, AnAnswerWithNothingInItIsReportedWithStatusOne) {
    // The only line never gets its line break before the connection closes, so it carries nothing.
    server.enqueue(FakeChatServer::Reply::stream({sse::text(QStringLiteral("你好")).chopped(2)}));
    const CliRun r = tidelo({QStringLiteral("chat"), QStringLiteral("在吗")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, QString());
    EXPECT_TRUE(r.err.contains(QStringLiteral("抱歉，出了点问题：模型未返回任何内容，请重试\n")))
        << r.err.toStdString();
}

TEST_F(ChatCommandTest, SummaryOnlyFromTheThirdUserMessageAndUsageErrors) {
    EXPECT_EQ(tidelo({QStringLiteral("chat"), QStringLiteral("--summarize")}).out,
              QStringLiteral("对话中的用户消息不足 3 条，无需摘要\n"));
    for (const char* q : {"一", "二", "三"}) {
        // Each run is a new process, so the count of user messages can only grow through the
        // stored history.
        server.enqueue(FakeChatServer::Reply::stream({sse::text(QStringLiteral("好")), sse::done()}));
        ASSERT_EQ(tidelo({QStringLiteral("chat"), QString::fromUtf8(q)}).exitCode, 0);
    }
    server.enqueue(
        FakeChatServer::Reply::stream({sse::text(QStringLiteral("用户问了三个问题。")), sse::done()}));
    const CliRun r = tidelo({QStringLiteral("chat"), QStringLiteral("--summarize")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("已生成摘要：用户问了三个问题。\n"));
    EXPECT_FALSE(server.requests().back().json().contains("tools"));

    // Status 2 marks a wrong command line, while 1 marks an answer that failed.
    EXPECT_EQ(tidelo({QStringLiteral("chat")}).exitCode, 2);
    EXPECT_EQ(
        tidelo({QStringLiteral("chat"), QStringLiteral("--clear"), QStringLiteral("--history")}).exitCode, 2);
    // Three questions and one summary make four. The first --summarize and both usage errors
    // therefore sent no request.
    EXPECT_EQ(server.requests().size(), 4u);
}
