/*
 * Decides what the chat screen shows, as plain functions without state: which messages appear,
 * when the typing dots and starter questions show, which notice follows a tool call and which
 * error leads to the settings. The typing and suggestion rules take the visible messages or their
 * count, so visibleMessages() comes first.
 */
#include "features/chat/utils/chat_view_rules.h"

#include <algorithm>

namespace tidelo::chatview {

using nlohmann::ordered_json;

namespace {

// A missing key or a value that is not a string gives an empty text, so a notice then ends after
// its colon instead of get() throwing.
QString textMember(const ordered_json& result, const char* key) {
    const auto it = result.find(key);
    return it != result.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

}  // namespace

// A user message counts even when empty; an assistant message needs text.
bool isVisible(const ChatMessage& message) {
    return message.role == MessageRole::user ||
           (message.role == MessageRole::assistant && !message.content.isEmpty());
}

std::vector<ChatMessage> visibleMessages(const std::vector<ChatMessage>& messages) {
    std::vector<ChatMessage> out;
    std::copy_if(messages.begin(), messages.end(), std::back_inserter(out), isVisible);
    return out;
}

bool showsTypingIndicator(bool generating, const std::vector<ChatMessage>& visible) {
    return showsTypingIndicator(generating, visible.empty() ? nullptr : &visible.back());
}

bool showsTypingIndicator(bool generating, const ChatMessage* newestVisible) {
    if (!generating) return false;
    if (!newestVisible) return true;
    // An assistant message that has finished streaming does not hide the dots, so they return
    // while a later step of the same answer is being worked on.
    return !(newestVisible->role == MessageRole::assistant &&
             newestVisible->status == MessageStatus::streaming);
}

bool showsSuggestions(bool generating, size_t visibleCount) {
    return !generating && visibleCount <= 1;
}

QString toolNotice(const QString& tool, const ordered_json& result) {
    if (!result.is_object()) return {};
    const auto success = result.find("success");
    // Only the JSON boolean passes: the number 1 or the string "true" is a different type and
    // gives no notice.
    if (success == result.end() || *success != true) return {};
    if (tool == QLatin1String("save_health_note"))
        return QStringLiteral("📝 已记住：") + textMember(result, "saved_content");
    if (tool == QLatin1String("set_reminder"))
        return QStringLiteral("⏰ 已设置提醒：") + textMember(result, "title");
    if (tool == QLatin1String("add_drink")) {
        const auto ml = result.find("recorded_ml");
        long long value = 0;
        // Integers are taken directly and other numbers are rounded, so 250 and 249.6 both read
        // 250ml. A missing or non-numeric amount leaves 0.
        if (ml != result.end() && ml->is_number_integer())
            value = ml->get<long long>();
        else if (ml != result.end() && ml->is_number())
            value = qRound64(ml->get<double>());
        return QStringLiteral("💧 已记录 %1ml").arg(value);
    }
    return {};
}

bool offersSettings(const ChatMessage& message) {
    // The match is case-sensitive: "API Key" offers the settings, "api key" does not.
    return message.status == MessageStatus::error && message.content.contains(QLatin1String("Key"));
}

}  // namespace tidelo::chatview
