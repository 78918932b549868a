// The streamed answer of the chat service (server-sent events) through AiStreamParser.
//
// Input: one byte choosing the size limit (none, the app's, or a small one the input can reach),
// one byte seeding where the body is cut into pieces (0: one byte each), then the body. The body
// is read twice, whole and in pieces; without a limit both readings must give the same answer
// (up to a line that is not UTF-8, if there is one).

#include <QString>
#include <stdexcept>
#include <variant>

#include "ai/ai_service.h"
#include "ai/ai_stream_parser.h"
#include "fuzz_support.h"

using namespace tidelo;

namespace {

struct Reading {
    QString text;
    std::vector<AiStreamEvent> others;  // tool calls and the end, in order
    bool failed = false;
    bool overflowed = false;
};

void collect(Reading& reading, std::vector<AiStreamEvent> events) {
    for (AiStreamEvent& event : events) {
        (void)describeEvent(event);
        if (const auto* text = std::get_if<AiTextDelta>(&event)) {
            if (text->content.isEmpty()) throw std::logic_error("empty text piece");
            reading.text += text->content;
        } else {
            reading.others.push_back(std::move(event));
        }
    }
}

Reading read(const std::vector<QByteArray>& pieces, qsizetype limit) {
    Reading reading;
    // With a limit, the whole body may hold four times as much as the answer.
    AiStreamParser parser = limit < 0 ? AiStreamParser() : AiStreamParser(limit, limit * 4);
    for (const QByteArray& piece : pieces) collect(reading, parser.feed(piece));
    collect(reading, parser.finish());
    reading.failed = parser.stop() == AiStreamParser::Stop::invalidUtf8;
    reading.overflowed = parser.overflowed();
    if (parser.stop() != AiStreamParser::Stop::none && !reading.others.empty() && isFinal(reading.others.back()))
        throw std::logic_error("a stopped answer ended with AiDone");
    // Once over, the parser takes nothing more in.
    if (parser.ended() && !parser.feed("data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n").empty())
        throw std::logic_error("events after the end");
    if (!reading.failed && !reading.overflowed) {
        int ends = 0;
        for (const AiStreamEvent& event : reading.others) ends += isFinal(event) ? 1 : 0;
        if (ends != 1 || !isFinal(reading.others.back()))
            throw std::logic_error("the answer did not end once");
    }
    return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tidelo::fuzz::Input input(data, size);
    const uint8_t limitChoice = input.byte();
    const uint8_t seed = input.byte();
    const QByteArray body = input.rest();
    // None, the app's own, or a small one the input can reach.
    const qsizetype limit = limitChoice < 128    ? -1
                            : limitChoice == 255 ? AiService::kMaxAnswerBytes
                                                 : qsizetype(limitChoice - 128) * 8;

    const Reading whole = read({body}, limit);
    const Reading pieces = read(tidelo::fuzz::splitPieces(body, seed), limit);
    // Lines are decoded whole, so even a body that turns out not to be UTF-8 gives the same text
    // up to its bad line wherever it was cut.
    if (limit < 0) {
        if (whole.failed != pieces.failed) throw std::logic_error("the UTF-8 check depends on where the body was cut");
        if (whole.text != pieces.text) throw std::logic_error("the text depends on where the body was cut");
        if (whole.others != pieces.others)
            throw std::logic_error("the tool calls depend on where the body was cut");
    }
    return 0;
}
