#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/ai_stream_parser.h"

using namespace tidelo;

namespace {

using Events = std::vector<std::string>;

// Feeds the pieces in order, then ends the body; returns the events as readable lines, with
// "not utf-8" when the parser stopped at a line that is not UTF-8.
Events run(const std::vector<QByteArray>& pieces, bool endBody = true) {
    AiStreamParser parser;
    Events out;
    const auto add = [&](const std::vector<AiStreamEvent>& events) {
        for (const auto& e : events) out.push_back(describeEvent(e).toStdString());
    };
    for (const auto& piece : pieces) add(parser.feed(piece));
    if (endBody) add(parser.finish());
    if (parser.stop() == AiStreamParser::Stop::invalidUtf8) out.push_back("not utf-8");
    return out;
}

// The bytes of `whole` cut at the given byte offsets.
std::vector<QByteArray> cut(const QByteArray& whole, std::vector<qsizetype> offsets) {
    std::vector<QByteArray> pieces;
    qsizetype from = 0;
    for (qsizetype at : offsets) {
        pieces.push_back(whole.mid(from, at - from));
        from = at;
    }
    pieces.push_back(whole.mid(from));
    return pieces;
}

QByteArray text(const char* content) {
    return QByteArray(R"(data: {"choices":[{"index":0,"delta":{"content":")") + content + R"("}}]})" + "\n\n";
}

const QByteArray kDone = "data: [DONE]\n\n";

}  // namespace

TEST(AiStreamParser, TextSplitAnywhereComesOutExactlyAsSent) {
    // "你好 世界": the split points land inside 好 (3 bytes), right after the space, and inside
    // the "data: " prefix; every cut must give the same events.
    const QByteArray body = text("你好 世界") + kDone;
    const qsizetype hao = body.indexOf("好");
    const qsizetype space = body.indexOf(' ', hao);
    const Events expected{"text \"你好 世界\"", "done"};
    EXPECT_EQ(run({body}), expected);
    EXPECT_EQ(run(cut(body, {hao + 1})), expected);
    EXPECT_EQ(run(cut(body, {hao + 2, space + 1})), expected);
    EXPECT_EQ(run(cut(body, {3, hao + 1, hao + 2, space + 1})), expected);
    // One byte at a time.
    std::vector<qsizetype> everyByte;
    for (qsizetype i = 1; i < body.size(); ++i) everyByte.push_back(i);
    EXPECT_EQ(run(cut(body, everyByte)), expected);

    // Several lines in one piece come out one event per line, in order.
    EXPECT_EQ(run({text("a") + text("b") + text("c") + kDone}),
              (Events{"text \"a\"", "text \"b\"", "text \"c\"", "done"}));
}

TEST(AiStreamParser, EventStreamLineFormsAsTheFormatDefinesThem) {
    const QByteArray chunk = R"({"choices":[{"delta":{"content":"x"}}]})";
    struct Case {
        const char* what;
        std::vector<QByteArray> pieces;
        Events expected;
    };
    const Events x{"text \"x\"", "done"};
    const std::vector<Case> cases{
        {"with the space", {"data: " + chunk + "\n\n" + kDone}, x},
        {"without the space", {"data:" + chunk + "\n\ndata:[DONE]\n\n"}, x},
        {"CRLF", {"data: " + chunk + "\r\n\r\ndata: [DONE]\r\n\r\n"}, x},
        {"CRLF split between CR and LF", {"data: " + chunk + "\r", "\n\r", "\n" + kDone}, x},
        {"lone CR", {"data:" + chunk + "\r\rdata: [DONE]\r\r"}, x},
        {"white space around the line", {"   data: " + chunk + "   \r\n", kDone}, x},
        {"comments and other fields",
         {": keep-alive\n\n:\n", "event: message\nid: 7\nretry: 100\n", "data\n", "data: " + chunk + "\n\n", kDone},
         x},
        {"a comment that looks like data", {":data: " + chunk + "\n\n", kDone}, Events{"done"}},
        {"another field's value", {"event: data: " + chunk + "\n\n", "datum: " + chunk + "\n", kDone},
         Events{"done"}},
        {"usage report and empty content",
         {R"(data: {"choices":[],"usage":{"prompt_tokens":9,"completion_tokens":3}})"
          "\n\n",
          R"(data: {"choices":[{"delta":{"content":""}}]})"
          "\n\n",
          kDone},
         Events{"done"}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.pieces), c.expected) << c.what;
}

TEST(AiStreamParser, BadLinesAreSkippedAndReadingGoesOn) {
    EXPECT_EQ(run({"data: {not json\n",
                   "data: [1,2]\n",
                   R"(data: {"choices":{"0":1}})"
                   "\n",
                   R"(data: {"choices":[{"delta":{"content":7}}]})"
                   "\n",
                   R"(data: {"choices":[{"delta":"x"}]})"
                   "\n",
                   R"(data: {"choices":[{"finish_reason":3}]})"
                   "\n",
                   // Text before a bad member still counts; the rest of that line does not.
                   R"(data: {"choices":[{"delta":{"content":"kept","tool_calls":[{"index":"0","function":{"name":"x"}}]}}]})"
                   "\n",
                   text("after"), kDone}),
              (Events{"text \"kept\"", "text \"after\"", "done"}));
}

TEST(AiStreamParser, ToolCallArgumentsAccumulateAndComeOutOnlyAtTheEnd) {
    AiStreamParser parser;
    const auto events = [&](const QByteArray& bytes) {
        Events out;
        for (const auto& e : parser.feed(bytes)) out.push_back(describeEvent(e).toStdString());
        return out;
    };
    EXPECT_EQ(events(R"(data: {"choices":[{"delta":{"role":"assistant","content":"好的","tool_calls":[{"index":0,"id":"call_1","type":"function","function":{"name":"add_drink","arguments":""}}]}}]})"
                     "\n\n"),
              Events{"text \"好的\""});
    EXPECT_EQ(events(R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"{\"ml\":"}}]}}]})"
                     "\n\n"),
              Events{});
    EXPECT_EQ(events(R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":" 250}"}}]}}]})"
                     "\n\n"),
              Events{});
    EXPECT_EQ(events(R"(data: {"choices":[{"delta":{},"finish_reason":"tool_calls"}]})"
                     "\n\n"),
              Events{});  // a finish reason next to a delta does not end the answer
    EXPECT_FALSE(parser.ended());
    EXPECT_EQ(events(kDone + text("ignored")), (Events{"tool add_drink#call_1 {\"ml\":250}", "done"}));
    EXPECT_TRUE(parser.ended());
    EXPECT_TRUE(parser.finish().empty());
}

TEST(AiStreamParser, ToolCallsKeepTheirFirstUseOrderAndDropNamelessOnes) {
    const auto call = [](const char* element) {
        return QByteArray(R"(data: {"choices":[{"delta":{"tool_calls":[)") + element + "]}}]}\n\n";
    };
    EXPECT_EQ(run({call(R"({"index":1,"id":"b","function":{"name":"get_weather","arguments":"{}"}})"),
                   call(R"({"index":0,"id":"a","function":{"name":"add_drink","arguments":"{\"ml\":"}})"),
                   call(R"({"index":1,"function":{"arguments":""}})"),
                   call(R"({"index":2,"id":"c","function":{"arguments":"{\"x\":1}"}})"),
                   call(R"({"id":"d","function":{"name":"update_daily_goal","arguments":"[1]"}})"), kDone}),
              (Events{"tool get_weather#b {}", "tool update_daily_goal#d {}", "done"}));
    // Call 2 never got a name. The last element has no index, so it is call 0 again: its id and
    // name replace "a" and add_drink, and its arguments ("{\"ml\":" + "[1]") are not an object.
}

TEST(AiStreamParser, EndsWithoutDoneAtAFinishReasonOrTheEndOfTheBody) {
    const QByteArray call =
        R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"id":"c1","function":{"name":"get_today_progress"}}]}}]})"
        "\n\n";
    EXPECT_EQ(run({text("hi"), call}), (Events{"text \"hi\"", "tool get_today_progress#c1 {}", "done"}));
    // An unfinished last line is dropped.
    EXPECT_EQ(run({text("hi"), "data: [DONE]"}), (Events{"text \"hi\"", "done"}));
    EXPECT_EQ(run({text("hi"),
                   R"(data: {"choices":[{"finish_reason":"null"}]})"
                   "\n",
                   R"(data: {"choices":[{"delta":null,"finish_reason":"length"}]})"
                   "\n",
                   text("late")},
                  false),
              (Events{"text \"hi\"", "done length"}));
}

TEST(AiStreamParser, InvalidUtf8EndsTheBodyAfterTheLinesBeforeIt) {
    const QByteArray good = text("部分回答");
    const Events kept{"text \"部分回答\"", "not utf-8"};
    for (const QByteArray& bad : {QByteArray("\xff"), QByteArray("\xc0\x80"), QByteArray("\xed\xa0\x80"),
                                  QByteArray("\xf4\x90\x80\x80"), QByteArray("\xe4\xbd")}) {
        const QByteArray line = "data: {\"choices\":[{\"delta\":{\"content\":\"" + bad + "\"}}]}\n\n";
        // In a piece of its own, and in the same piece as the good line before it.
        EXPECT_EQ(run({good, line}), kept) << bad.toHex().toStdString();
        EXPECT_EQ(run({good + line + text("later")}), kept) << bad.toHex().toStdString();
        EXPECT_EQ(run({good + bad + "\n"}), kept) << bad.toHex().toStdString();
    }
    // A character cut off by the end of the body is invalid too.
    EXPECT_EQ(run({good, "\xe4\xbd"}), kept);
    // A byte-order mark may open the body, even cut across pieces.
    EXPECT_EQ(run({"\xef\xbb\xbf" + good + kDone}), (Events{"text \"部分回答\"", "done"}));
    EXPECT_EQ(run({"\xef", "\xbb\xbf" + good + kDone}), (Events{"text \"部分回答\"", "done"}));
}

TEST(AiStreamParser, EveryByteReceivedCountsTowardsTheBodyLimit) {
    // Keep-alives, empty chunks and bad lines bring no answer, but fill the body limit all the same.
    for (const QByteArray& filler : {QByteArray(": keep-alive\n\n"), QByteArray(R"(data: {"choices":[{"delta":{"content":""}}]})"
                                                                                "\n\n"),
                                     QByteArray("data: {not json\n")}) {
        AiStreamParser parser(1024, 4096);
        EXPECT_EQ(parser.feed(text("hi")).size(), 1u);
        EXPECT_TRUE(parser.progressed());
        int pieces = 0;
        while (!parser.ended() && pieces < 10000) {
            EXPECT_TRUE(parser.feed(filler).empty());
            EXPECT_FALSE(parser.progressed());
            ++pieces;
        }
        EXPECT_EQ(parser.stop(), AiStreamParser::Stop::bodyTooLarge) << filler.toStdString();
        EXPECT_LE(pieces * filler.size(), 4096) << filler.toStdString();
        EXPECT_TRUE(parser.finish().empty());
    }
}
