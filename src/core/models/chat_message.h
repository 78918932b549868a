#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "models/tool_call.h"
#include "utils/json.h"

namespace tidelo {

// The order is part of the format: unknown texts fall back to a fixed value, never to an index.
enum class MessageRole { system, user, assistant, tool };
enum class MessageStatus { sending, streaming, done, error };

QString messageRoleName(MessageRole role);
QString messageStatusName(MessageStatus status);
// The first value whose name equals the text, else the fallback.
MessageRole messageRoleFromName(const QString& name, MessageRole fallback = MessageRole::user);
MessageStatus messageStatusFromName(const QString& name, MessageStatus fallback = MessageStatus::done);

// One message of the conversation. Immutable by convention: a change is a copy with the same id.
struct ChatMessage {
    QString id;
    MessageRole role = MessageRole::user;
    QString content;  // never absent; for a tool message the tool's JSON result text
    QDateTime timestamp;
    MessageStatus status = MessageStatus::done;
    std::optional<std::vector<ToolCall>> toolCalls;  // only on assistant messages that asked for tools
    std::optional<QString> toolCallId;               // only on tool messages

    bool hasToolCalls() const { return toolCalls && !toolCalls->empty(); }

    ChatMessage copyWith(MessageStatus newStatus, std::optional<QString> newContent = std::nullopt,
                         std::optional<std::vector<ToolCall>> newToolCalls = std::nullopt) const;

    // Storage form (the chat history): id, role, content, timestamp, status, then toolCalls and
    // toolCallId when present.
    nlohmann::ordered_json toStorageMap() const;
    // Throws (nlohmann::json::exception or std::invalid_argument) when "id" or "timestamp" is
    // missing or unreadable, or a member has the wrong type.
    static ChatMessage fromStorageMap(const nlohmann::ordered_json& map);

    // API form, as sent to the model: role, content (null when the message carries tool calls),
    // tool_calls, tool_call_id.
    nlohmann::ordered_json toApiMap() const;

    // "YYYY-MM-DDTHH:MM:SS.mmm" local wall time, no zone designator.
    static QString timestampText(const QDateTime& when);
    static std::optional<QDateTime> parseTimestamp(const QString& text);

    bool operator==(const ChatMessage&) const = default;
};

}  // namespace tidelo
