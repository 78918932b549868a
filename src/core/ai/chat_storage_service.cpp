/*
 * Keeps the conversation as one JSON array under a preference key, and files each summary twice:
 * as text in a second JSON array and as a record in an object box. Saving passes through
 * storableWindow, which filters, caps and trims; appending loads, merges by id and saves again.
 * Since a write replaces the whole array, reading and writing back belong in one batch.
 */
#include "ai/chat_storage_service.h"

#include <QSet>
#include <algorithm>
#include <exception>

#include "models/session_summary.h"
#include "platform/clock.h"
#include "storage/boxes.h"
#include "storage/database.h"
#include "storage/object_store.h"
#include "storage/preference_store.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

using nlohmann::ordered_json;

namespace {

const QString kMessagesKey = QStringLiteral("chat_messages");
const QString kSummariesKey = QStringLiteral("chat_summaries");

}  // namespace

ChatStorageService::ChatStorageService(PreferenceStore& prefs, ObjectStore& objects, const Clock& clock)
    : prefs_(prefs), objects_(objects), clock_(clock) {}

std::vector<ChatMessage> ChatStorageService::storableWindow(const std::vector<ChatMessage>& messages) {
    std::vector<ChatMessage> kept;
    for (const auto& m : messages) {
        if (m.role == MessageRole::system || m.status == MessageStatus::streaming) continue;
        kept.push_back(m);
    }
    // With 53 messages left the first 3 go. The cap comes before the trim below, so the result can
    // be shorter than kMaxStoredMessages but not longer.
    if (kept.size() > size_t(kMaxStoredMessages)) kept.erase(kept.begin(), kept.end() - kMaxStoredMessages);

    // A window that starts inside a tool exchange would later send the model a result without its
    // call (or a call without its result): drop that leading part.
    size_t start = 0;
    // Advances to the first message that can open the window: tool, tool, user, assistant loses
    // its two tool messages. A list of nothing but tool results ends up empty.
    while (start < kept.size()) {
        const ChatMessage& m = kept[start];
        if (m.role == MessageRole::tool) {
            ++start;
            continue;
        }
        if (m.role == MessageRole::assistant && m.hasToolCalls()) {
            // A call in the last position has no successor and so counts as unanswered; the size
            // test also keeps the index in range.
            const bool answered = start + 1 < kept.size() && kept[start + 1].role == MessageRole::tool;
            if (!answered) {
                ++start;
                continue;
            }
        }
        break;
    }
    kept.erase(kept.begin(), kept.begin() + std::ptrdiff_t(start));
    return kept;
}

void ChatStorageService::saveMessages(const std::vector<ChatMessage>& messages) {
    auto array = ordered_json::array();
    for (const auto& m : storableWindow(messages)) array.push_back(m.toStorageMap());
    prefs_.setString(kMessagesKey, QString::fromStdString(array.dump()));
}

void ChatStorageService::appendMessages(const std::vector<ChatMessage>& fresh) {
    prefs_.batch([&] {
        std::vector<ChatMessage> messages = loadMessages();
        QSet<QString> stored;
        for (const ChatMessage& m : messages) stored.insert(m.id);
        // A message whose id is already stored keeps its stored form, even if the one passed in
        // has changed since.
        for (const ChatMessage& m : fresh)
            if (!stored.contains(m.id)) messages.push_back(m);
        // Applies the window again to the merged list: 48 stored and 4 new storable messages make
        // 52, so at least the oldest 2 drop out.
        saveMessages(messages);
    });
}

std::vector<ChatMessage> ChatStorageService::loadMessages() const {
    try {
        const auto stored = prefs_.getString(kMessagesKey);
        if (!stored) return {};
        const auto array = ordered_json::parse(stored->toStdString());
        std::vector<ChatMessage> out;
        // get_ref throws when the root is not an array, so that case ends in the catch below just
        // like a syntax error. One element that fails to convert likewise discards the whole list.
        for (const auto& element : array.get_ref<const ordered_json::array_t&>()) {
            out.push_back(ChatMessage::fromStorageMap(element));
        }
        return out;
    } catch (const std::exception& e) {
        log::line(QStringLiteral("ChatStorageService: failed to load messages: %1").arg(QString::fromUtf8(e.what())));
        return {};
    }
}

void ChatStorageService::clear() { prefs_.remove(kMessagesKey); }

QStringList ChatStorageService::getSummaries() const {
    const auto stored = prefs_.getString(kSummariesKey);
    if (!stored) return {};
    // With exceptions switched off, broken JSON yields a discarded value. That is not an array
    // either, so the next check covers both cases.
    const auto array = ordered_json::parse(stored->toStdString(), nullptr, false);
    if (!array.is_array()) return {};
    QStringList out;
    for (const auto& element : array) {
        // A non-text element is kept as its JSON text rather than losing the whole list.
        out.append(QString::fromStdString(element.is_string() ? element.get<std::string>() : element.dump()));
    }
    return out;
}

void ChatStorageService::addSummary(const QString& summary) {
    // Each list is read, extended and trimmed in one transaction: a summary another process files
    // at the same moment is kept too.
    prefs_.batch([&] {
        QStringList texts = getSummaries();
        texts.append(summary);
        // With 10 texts held, adding one makes 11 and mid(1) drops the oldest.
        if (texts.size() > kMaxSummaryTexts) texts = texts.mid(texts.size() - kMaxSummaryTexts);
        auto array = ordered_json::array();
        for (const auto& t : texts) array.push_back(t.toStdString());
        prefs_.setString(kSummariesKey, QString::fromStdString(array.dump()));
    });

    // The text list has been handled by now, so a failure from here on costs only the record.
    // Insertion and trimming share a transaction.
    try {
        objects_.database().transaction([&] {
            Box<SessionSummary> box(objects_, BoxNames::SessionSummaries);
            const SessionSummary record{.id = QString::number(clock_.nowMicros()),
                                        .summary = summary,
                                        .createdAt = clock_.now(),
                                        .topics = {}};
            box.put(record.id, record);
            if (box.size() > kMaxSummaryRecords) {
                auto all = box.entries();
                std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
                    return a.second.createdAt < b.second.createdAt;
                });
                // With 31 records only i = 0 passes, as 0 + 30 < 31, and the oldest goes; 33
                // records would lose 3. Adding on the left avoids an unsigned subtraction that
                // would wrap below 30.
                for (size_t i = 0; i + kMaxSummaryRecords < all.size(); ++i) box.remove(all[i].first);
            }
        });
    } catch (...) {
        log::line(QStringLiteral("ChatStorageService: failed to file session summary: %1")
                      .arg(describeException(std::current_exception())));
    }
}

}  // namespace tidelo
