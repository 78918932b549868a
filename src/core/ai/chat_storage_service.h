#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <vector>

#include "models/chat_message.h"

namespace tidelo {

class Clock;
class ObjectStore;
class PreferenceStore;

// Persists the one running conversation ("chat_messages") and files session summaries, both into
// the short "chat_summaries" list and into long-term memory ("session_summaries"). Holds no state
// of its own; every call reads or writes the stores directly (synchronously: they are local).
// A running conversation adds its new messages with appendMessages, so two processes chatting on
// the same folder keep both their exchanges.
class ChatStorageService : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxStoredMessages = 50;
    static constexpr int kMaxSummaryTexts = 10;
    static constexpr int kMaxSummaryRecords = 30;

    ChatStorageService(PreferenceStore& prefs, ObjectStore& objects, const Clock& clock);

    // Oldest first. A damaged history loads as empty and is left in place until the next save.
    std::vector<ChatMessage> loadMessages() const;
    // Stores the last 50 finished user/assistant/tool messages, never starting in the middle of a
    // tool exchange, in place of what was stored.
    void saveMessages(const std::vector<ChatMessage>& messages);
    // Adds the messages the store does not hold yet (by id) after the stored ones and keeps the
    // window above, reading and writing in one transaction: an exchange another process (the
    // command line's chat) stored since this conversation was loaded stays.
    void appendMessages(const std::vector<ChatMessage>& fresh);
    void clear();

    // Failures writing "chat_summaries" reach the caller; failures filing the memory record are
    // only logged.
    void addSummary(const QString& summary);
    // Oldest first; empty when absent or unreadable.
    QStringList getSummaries() const;

    // The messages saveMessages would store, in order.
    static std::vector<ChatMessage> storableWindow(const std::vector<ChatMessage>& messages);

private:
    PreferenceStore& prefs_;
    ObjectStore& objects_;
    const Clock& clock_;
};

}  // namespace tidelo
