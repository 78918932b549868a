#pragma once

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "ai/ai_service.h"
#include "features/chat/services/function_registry.h"
#include "models/chat_message.h"
#include "utils/json.h"

namespace tidelo {

struct AiConfig;
class AppCore;
class ChatStorageService;
class Clock;
class MemoryService;
class NotificationService;
class ObjectStore;
class UserProvider;

// Runs the conversation with the assistant: the visible message list, sending a message and
// streaming the answer into a growing bubble, the tool loop, the stored history, the welcome
// message, and the session summary filed into long-term memory. Every change of the list or of
// isGenerating emits changed(); before it, messageChanged() names each message that was added,
// changed or removed since, or historyReset() says the whole list was replaced, so a view
// updates the rows concerned instead of rebuilding from the whole conversation.
class ChatProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY changed)

public:
    static constexpr int kMaxPasses = 8;
    // After this many tool passes in a row without any text, tools are withheld so the model has
    // to answer in words.
    static constexpr int kQuietPassesBeforeWordsOnly = 3;
    static constexpr int kApiWindow = 20;
    // What one request may carry of the conversation: each message's content at most
    // kApiMessageChars characters (a longer one is cut, with a note saying so), and all of them
    // together at most kApiHistoryChars (older messages are left out first).
    static constexpr qsizetype kApiMessageChars = 8000;
    static constexpr qsizetype kApiHistoryChars = 32000;
    static constexpr int kSummaryMessages = 10;
    static const QString kWelcomeText;
    static const QString kErrorPrefix;  // "抱歉，出了点问题："
    // The reason shown when an answer ended with neither text nor a tool call.
    static const QString kEmptyAnswerMessage;

    using ToolResultCallback =
        std::function<void(const QString& toolName, const nlohmann::ordered_json& result)>;

    // Registers the tools over the core's shared state (drink, profile, weather, memory, reminder
    // tools, in that order). This provider loads its AI route itself: init() opens it, and every
    // message reads it again first, so a key saved in the settings or a backend login made after
    // the chat was built (the way an API-key error bubble points to) is used by the next message.
    struct Services {
        UserProvider& user;
        ChatStorageService& storage;
        MemoryService& memory;
        Clock& clock;
        // The reminder tools' schedule.
        ObjectStore& objects;
        NotificationService& notifications;
        // Where the AI route is read from.
        AiService::Sources ai;
    };
    // The core's own (the command line, the app, the tests).
    static Services servicesOf(AppCore& core);
    explicit ChatProvider(Services services, QObject* parent = nullptr);
    // The same on a fixed route (one command line message; the tests' fakes). The service is the
    // provider's own and is disposed with it.
    ChatProvider(std::unique_ptr<AiService> aiService, Services services, QObject* parent = nullptr);
    ~ChatProvider() override;

    // The conversation, oldest first.
    const std::vector<ChatMessage>& messages() const { return messages_; }
    // The message with that id (nullptr when there is none).
    const ChatMessage* message(const QString& id) const;
    bool isGenerating() const { return isGenerating_; }
    // A message is on its way: its route is being read again, or its answer is being generated.
    bool isBusy() const { return isGenerating_ || preparing_; }
    // The AI route has been loaded (at once for a fixed route, else once init() has read it).
    bool hasRoute() const { return aiService_ != nullptr; }
    const FunctionRegistry& functionRegistry() const { return registry_; }

    // Set by the screen to show notices about tool results. Failures inside it are ignored.
    ToolResultCallback onToolResult;

    // Loads the AI route (unless it is fixed; a failure to load it propagates and nothing else is
    // loaded), then the stored history; an empty one becomes the welcome message alone.
    QCoro::Task<void> init();
    // Reads the route again (unless fixed; when that fails the current one is used), appends the
    // trimmed text as the user's message and runs the whole answer, with every tool step; ignored
    // when the text is blank, there is no route or a message is still on its way (isBusy).
    QCoro::Task<void> sendMessage(QString text);
    // Removes the stored history and starts over with a new welcome message. A running answer's
    // requests are not stopped.
    void clearHistory();
    // More than two user messages: leaving the chat files a summary.
    bool shouldGenerateSummary() const;
    // Asks the model for a one- or two-sentence summary of the recent conversation and files it
    // into long-term memory. Never fails towards the caller.
    QCoro::Task<void> generateSummary();
    // Stops every request still on the wire, of the current client and of those a running
    // summary still holds: the answer ends as an error bubble, a summary is not filed.
    void cancelRequests();
    // Closes the AI client (stopping what it still streams) and stops notifications.
    void dispose();
    // The route in use; only while hasRoute().
    const AiConfig& aiConfig() const;

    // The message of the last failed request (empty when none failed yet). The command line
    // reports it when a partly streamed answer broke off.
    const QString& lastError() const { return lastError_; }

    // The request's message list: the system prompt, then the last kApiWindow messages without
    // streaming placeholders, within the size bounds above, never sending a tool call without its
    // result or a result without its call.
    static nlohmann::ordered_json buildApiMessages(const std::vector<ChatMessage>& messages,
                                                   const QString& systemPrompt);

signals:
    void changed();
    // The message with that id was added, changed or removed (look it up with message()).
    void messageChanged(const QString& id);
    // The whole list was replaced (loaded, or cleared to the welcome message).
    void historyReset();

private:
    // Hands later requests to a client built from a newer route. Requests already running keep
    // the client they started with. Ignored after dispose; false then.
    bool _replaceAiService(std::unique_ptr<AiService> aiService);
    void _changed(const QString& id);
    QString _uuid();
    ChatMessage _newMessage(MessageRole role, QString content, MessageStatus status);
    void _append(ChatMessage message);
    // Replaces the message with that id by a copy with the given status (and content and tool
    // calls when given); nothing when it is gone (the history was cleared meanwhile).
    void _update(const QString& id, MessageStatus status, std::optional<QString> content = std::nullopt,
                 std::optional<std::vector<ToolCall>> toolCalls = std::nullopt);
    void _remove(const QString& id);
    void _notify();
    // Adds the finished messages the store does not hold yet (see ChatStorageService::appendMessages).
    void _storeNewMessages();
    QString _buildSystemPrompt() const;
    QCoro::Task<void> _doGenerate();
    // One model reply streamed into a new assistant placeholder message (its id is handed back).
    // nullopt when the controller went away while the reply was on the wire.
    struct StreamedReply {
        QString placeholderId;
        QString text;
        std::vector<ToolCall> calls;
        std::optional<QString> error;  // the last error the stream reported
    };
    QCoro::Task<std::optional<StreamedReply>> _streamReply(std::shared_ptr<AiService> service,
                                                           nlohmann::ordered_json tools);
    void _reportToolResult(const QString& name, const nlohmann::ordered_json& result);

    AiService::Sources aiSources_;
    // The route is read from the settings (init, every message), not fixed at construction.
    bool loadsRoute_ = false;
    std::shared_ptr<AiService> aiService_;
    // Every client this controller had; the ones replaced may still serve a running summary.
    std::vector<std::weak_ptr<AiService>> earlierServices_;
    UserProvider& user_;
    ChatStorageService& storage_;
    // The messages of this conversation the store holds (loaded, or stored by this provider).
    QSet<QString> storedIds_;
    MemoryService& memory_;
    Clock& clock_;
    FunctionRegistry registry_;
    std::vector<ChatMessage> messages_;
    // What changed since the last changed(): message ids in order, or the whole list.
    std::vector<QString> changedIds_;
    bool historyReset_ = false;
    bool isGenerating_ = false;
    bool preparing_ = false;
    int idCounter_ = 0;
    bool disposed_ = false;
    QString lastError_;
};

}  // namespace tidelo
