#pragma once

#include <QString>
#include <vector>

#include "models/chat_message.h"
#include "utils/json.h"

namespace tidelo::chatview {

// What the chat screen shows of the conversation: the user's messages and the assistant's
// messages that have text. Tool results and the assistant's text-less steps (the placeholder an
// answer streams into, a pure tool call) stay out of sight.
bool isVisible(const ChatMessage& message);
// The visible messages, oldest first.
std::vector<ChatMessage> visibleMessages(const std::vector<ChatMessage>& messages);

// The typing dots show while an answer is being worked on and give way to the growing bubble as
// soon as text streams in: generating, and the newest visible message is not an assistant
// message still streaming.
bool showsTypingIndicator(bool generating, const std::vector<ChatMessage>& visible);
// The same, given the newest visible message (nullptr: none).
bool showsTypingIndicator(bool generating, const ChatMessage* newestVisible);

// The starter questions belong to a conversation that has not begun: at most one visible
// message (the welcome) and nothing being generated.
bool showsSuggestions(bool generating, size_t visibleCount);

// The short notice for a tool that changed something ("" for none): a saved health note, a set
// reminder, a recorded drink; only when the result says "success": true.
QString toolNotice(const QString& tool, const nlohmann::ordered_json& result);

// An error bubble about the API key (missing or rejected) offers the way to the settings and is
// shown as plain text; other errors are not.
bool offersSettings(const ChatMessage& message);

}  // namespace tidelo::chatview
