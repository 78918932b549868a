/*
 * Converts chat messages between the in-memory struct and two JSON shapes, one for the stored
 * history and one for the model's API. Role and status travel as names, looked up in two tables
 * shared by both directions. Reading back demands an id and a parsable timestamp, while the other
 * members fall back to defaults when missing or null. The API shape leaves out id, timestamp and
 * status, so a message can be restored only from the storage shape.
 */
#include "models/chat_message.h"

#include <QRegularExpression>
#include <array>
#include <stdexcept>

namespace tidelo {

using nlohmann::ordered_json;

namespace {

// Positions must match the enum order in the header: names are found by casting the enum to an
// index, and enums by casting the index back. "assistant" sits at index 2, which is
// MessageRole::assistant; reordering one side alone would silently relabel messages.
constexpr std::array kRoleNames{"system", "user", "assistant", "tool"};
constexpr std::array kStatusNames{"sending", "streaming", "done", "error"};

QString text(const ordered_json& value) { return QString::fromStdString(value.get<std::string>()); }

}  // namespace

QString messageRoleName(MessageRole role) { return QLatin1String(kRoleNames.at(size_t(role))); }
QString messageStatusName(MessageStatus status) { return QLatin1String(kStatusNames.at(size_t(status))); }

MessageRole messageRoleFromName(const QString& name, MessageRole fallback) {
    for (size_t i = 0; i < kRoleNames.size(); ++i)
        if (name == QLatin1String(kRoleNames[i])) return MessageRole(i);
    return fallback;
}

MessageStatus messageStatusFromName(const QString& name, MessageStatus fallback) {
    for (size_t i = 0; i < kStatusNames.size(); ++i)
        if (name == QLatin1String(kStatusNames[i])) return MessageStatus(i);
    return fallback;
}

ChatMessage ChatMessage::copyWith(MessageStatus newStatus, std::optional<QString> newContent,
                                  std::optional<std::vector<ToolCall>> newToolCalls) const {
    ChatMessage copy = *this;
    copy.status = newStatus;
    // An absent argument keeps the copied value, so passing nullopt cannot clear the content or
    // the tool calls. An empty string or an empty list does replace them.
    if (newContent) copy.content = std::move(*newContent);
    if (newToolCalls) copy.toolCalls = std::move(newToolCalls);
    return copy;
}

QString ChatMessage::timestampText(const QDateTime& when) {
    // Qt keeps milliseconds only, so the optional microsecond digits are never needed on write.
    return when.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

std::optional<QDateTime> ChatMessage::parseTimestamp(const QString& text) {
    // Other writers may keep microseconds ("….123456"); Qt reads milliseconds, so cut the extra
    // fraction digits (the sub-millisecond part is below what the UI shows anyway).
    static const QRegularExpression longFraction(QStringLiteral(R"((\.\d{3})\d+)"));
    QString trimmed = text;
    // Only fractions longer than three digits match, so "12:00:00.123456" becomes "12:00:00.123"
    // and "12:00:00.123" stays as it is.
    trimmed.replace(longFraction, QStringLiteral("\\1"));
    const QDateTime parsed = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!parsed.isValid()) return std::nullopt;
    return parsed;
}

ordered_json ChatMessage::toStorageMap() const {
    ordered_json map = ordered_json::object();
    map["id"] = id.toStdString();
    map["role"] = messageRoleName(role).toStdString();
    map["content"] = content.toStdString();
    map["timestamp"] = timestampText(timestamp).toStdString();
    map["status"] = messageStatusName(status).toStdString();
    // Tests presence rather than hasToolCalls(), so an empty list is stored as [] and comes back
    // as an empty list, not as absent.
    if (toolCalls) {
        auto list = ordered_json::array();
        for (const auto& call : *toolCalls) list.push_back(call.toJson());
        map["toolCalls"] = std::move(list);
    }
    if (toolCallId) map["toolCallId"] = toolCallId->toStdString();
    return map;
}

ChatMessage ChatMessage::fromStorageMap(const ordered_json& map) {
    ChatMessage m;
    m.id = text(map.at("id"));
    const QString stamp = text(map.at("timestamp"));
    const auto parsed = parseTimestamp(stamp);
    if (!parsed) throw std::invalid_argument("unreadable timestamp: " + stamp.toStdString());
    m.timestamp = *parsed;

    const auto role = map.find("role");
    // An unknown role name also ends as user, through the default fallback, but a role that is not
    // a string throws from text().
    m.role = (role == map.end() || role->is_null()) ? MessageRole::user : messageRoleFromName(text(*role));
    const auto status = map.find("status");
    m.status = (status == map.end() || status->is_null()) ? MessageStatus::done : messageStatusFromName(text(*status));
    const auto content = map.find("content");
    if (content != map.end() && !content->is_null()) m.content = text(*content);

    const auto calls = map.find("toolCalls");
    if (calls != map.end() && !calls->is_null()) {
        std::vector<ToolCall> list;
        // get_ref throws when the value is no array; looping over the JSON value directly would
        // accept an object or a single scalar.
        for (const auto& element : calls->get_ref<const ordered_json::array_t&>()) list.push_back(ToolCall::fromJson(element));
        m.toolCalls = std::move(list);
    }
    const auto callId = map.find("toolCallId");
    if (callId != map.end() && !callId->is_null()) m.toolCallId = text(*callId);
    return m;
}

ordered_json ChatMessage::toApiMap() const {
    ordered_json map = ordered_json::object();
    map["role"] = messageRoleName(role).toStdString();
    // An empty list counts as no tool calls here, so such a message still sends its text.
    if (hasToolCalls()) {
        map["content"] = nullptr;
        auto list = ordered_json::array();
        for (const auto& call : *toolCalls) list.push_back(call.toJson());
        map["tool_calls"] = std::move(list);
    } else {
        map["content"] = content.toStdString();
    }
    if (toolCallId) map["tool_call_id"] = toolCallId->toStdString();
    return map;
}

}  // namespace tidelo
