#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>
#include <string>
#include <vector>

#include "ai/ai_stream_event.h"

namespace tidelo {

// The body was not valid UTF-8 (a character split across two pieces is fine; it is held back
// until its remaining bytes arrive).
class InvalidUtf8Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Turns the raw bytes of a streamed chat-completions answer (server-sent events) into events.
// Feed every body piece in order, then call finish() when the body ends. Text pieces come out at
// once; tool calls are collected by index and only come out at the end, in order of first use.
// After "[DONE]" or a final finish reason the parser has ended and ignores further input.
//
// Bad lines are skipped one by one; only invalid UTF-8 ends the answer (InvalidUtf8Error).
//
// With a size limit, the parser stops taking anything in once the answer it holds grows past it:
// the text emitted so far, the tool calls' names and arguments and an unfinished line, in bytes.
// It has then ended without an AiDone, and overflowed() tells the caller why.
class AiStreamParser {
public:
    AiStreamParser() = default;
    explicit AiStreamParser(qsizetype limitBytes) : limit_(limitBytes) {}

    std::vector<AiStreamEvent> feed(const QByteArray& bytes);
    // The body ended: finished tool calls and AiDone without a finish reason (unless the answer
    // already ended). An unfinished line is dropped; an unfinished UTF-8 character is an error.
    std::vector<AiStreamEvent> finish();
    bool ended() const { return ended_; }
    bool overflowed() const { return overflowed_; }

private:
    struct ToolCallAccumulator {
        int index = 0;
        QString id;
        QString name;
        std::string arguments;
    };

    QString decode(const QByteArray& bytes);
    void handleLine(const QString& line, std::vector<AiStreamEvent>& out);
    void end(std::optional<QString> finishReason, std::vector<AiStreamEvent>& out);
    // Ends the answer when it holds more than the limit.
    bool checkLimit();

    QByteArray pendingBytes_;  // the start of a UTF-8 character whose other bytes are still to come
    QString lineBuffer_;       // an unfinished line
    std::vector<ToolCallAccumulator> toolCalls_;  // in order of first use
    bool ended_ = false;
    bool atBodyStart_ = true;
    qsizetype limit_ = -1;       // none
    qsizetype answerBytes_ = 0;  // text emitted, tool call names and arguments
    bool overflowed_ = false;
};

}  // namespace tidelo
