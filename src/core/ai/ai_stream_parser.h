#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>
#include <string>
#include <vector>

#include "ai/ai_stream_event.h"

namespace tidelo {

// Turns the raw bytes of a streamed chat-completions answer (server-sent events) into events.
// Feed every body piece in order, then call finish() when the body ends. Text pieces come out at
// once; tool calls are collected by index and only come out at the end, in order of first use.
// After "[DONE]" or a final finish reason the parser has ended and ignores further input.
//
// Lines end with LF, CR or CRLF; lines starting with ":" are comments (keep-alives); a field's
// value follows its colon with or without one space ("data: {...}" and "data:{...}"). Each data
// line carries one JSON chunk. Bad lines are skipped one by one; a line that is not valid UTF-8
// ends the answer there (stop() == Stop::invalidUtf8), after the events of the lines before it.
//
// With limits, the parser stops taking anything in once the answer it holds grows past the answer
// limit (the text emitted so far, the tool calls' names and arguments and an unfinished line, in
// bytes: Stop::answerTooLong), or once the body as received, every byte of it, grows past the body
// limit (Stop::bodyTooLarge). It has then ended without an AiDone.
class AiStreamParser {
public:
    enum class Stop { none, answerTooLong, bodyTooLarge, invalidUtf8 };

    AiStreamParser() = default;
    explicit AiStreamParser(qsizetype answerLimitBytes, qsizetype bodyLimitBytes = -1)
        : answerLimit_(answerLimitBytes), bodyLimit_(bodyLimitBytes) {}

    std::vector<AiStreamEvent> feed(const QByteArray& bytes);
    // The body ended: finished tool calls and AiDone without a finish reason (unless the answer
    // already ended). An unfinished line is dropped; one that is not valid UTF-8 (a character cut
    // off by the end) is Stop::invalidUtf8.
    std::vector<AiStreamEvent> finish();
    bool ended() const { return ended_; }
    // Why the answer ended without an AiDone, if it did.
    Stop stop() const { return stop_; }
    bool overflowed() const { return stop_ == Stop::answerTooLong || stop_ == Stop::bodyTooLarge; }
    // Whether the last feed() produced anything of the answer (text or tool call pieces): a stream
    // of keep-alives and empty chunks makes none.
    bool progressed() const { return progressed_; }

private:
    struct ToolCallAccumulator {
        int index = 0;
        QString id;
        QString name;
        std::string arguments;
    };

    void handleLine(const QByteArray& raw, std::vector<AiStreamEvent>& out);
    void handleData(const QString& payload, std::vector<AiStreamEvent>& out);
    void end(std::optional<QString> finishReason, std::vector<AiStreamEvent>& out);
    void halt(Stop why);
    // Ends the answer when it holds more than the answer limit.
    bool checkLimit();

    QByteArray lineBuffer_;  // an unfinished line, as received
    std::vector<ToolCallAccumulator> toolCalls_;  // in order of first use
    bool ended_ = false;
    bool firstLine_ = true;
    bool afterCr_ = false;  // the last line ended with CR: an LF right after it belongs to it
    bool progressed_ = false;
    qsizetype answerLimit_ = -1;  // none
    qsizetype bodyLimit_ = -1;    // none
    qsizetype answerBytes_ = 0;   // text emitted, tool call names and arguments
    qsizetype bodyBytes_ = 0;     // everything fed
    Stop stop_ = Stop::none;
};

}  // namespace tidelo
