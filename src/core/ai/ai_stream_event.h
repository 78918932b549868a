#pragma once

#include <QString>
#include <optional>
#include <variant>

#include "models/tool_call.h"

namespace tidelo {

// The next piece of the assistant's visible answer (never empty).
struct AiTextDelta {
    QString content;
    bool operator==(const AiTextDelta&) const = default;
};

// One complete tool call; only emitted once the answer is over.
struct AiToolCallDelta {
    ToolCall toolCall;
    bool operator==(const AiToolCallDelta&) const = default;
};

// The answer is complete; nothing follows.
struct AiDone {
    std::optional<QString> finishReason;
    bool operator==(const AiDone&) const = default;
};

// The request failed; `message` is meant for the user. Nothing follows.
struct AiError {
    QString message;
    bool operator==(const AiError&) const = default;
};

using AiStreamEvent = std::variant<AiTextDelta, AiToolCallDelta, AiDone, AiError>;

inline bool isFinal(const AiStreamEvent& event) {
    return std::holds_alternative<AiDone>(event) || std::holds_alternative<AiError>(event);
}

// A one-line description for diagnostics, e.g. `text "你好"`, `tool add_drink#call_1 {"ml":250}`,
// `done stop`, `error 网络超时…`.
QString describeEvent(const AiStreamEvent& event);

}  // namespace tidelo
