/*
 * Runs a conversation with an AI model: keeps the messages, sends a bounded part of them, streams
 * the answer into a placeholder message and executes the tools the model calls. sendMessage
 * appends the user's text and hands over to _doGenerate, which repeats _streamReply until the
 * model answers in words, fails or uses up its passes. Changes are noted by id, or as a reset of
 * the whole history, and _notify turns the notes into signals. Coroutines can resume after the
 * provider is gone, so they hold the AiService themselves. Call init before sending: it opens a
 * missing AiService and replaces the messages with the stored ones.
 */
#include "features/chat/providers/chat_provider.h"

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <utility>

#include "ai/ai_config.h"
#include "ai/ai_service.h"
#include "ai/chat_storage_service.h"
#include "ai/memory_service.h"
#include "app_core.h"
#include "features/chat/providers/tool_handlers.h"
#include "features/chat/services/system_prompt_builder.h"
#include "platform/clock.h"
#include "providers/user_provider.h"
#include "services/notification_service.h"
#include "storage/object_store.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

using nlohmann::ordered_json;

const QString ChatProvider::kWelcomeText = QStringLiteral(
    "👋 你好！我是阿汀，你的智能饮水助手。你可以问我任何关于喝水和健康的问题，也可以让我帮你记录喝水哦～");
const QString ChatProvider::kErrorPrefix = QStringLiteral("抱歉，出了点问题：");
const QString ChatProvider::kEmptyAnswerMessage = QStringLiteral("模型未返回任何内容，请重试");

namespace {

const QString kSummaryRequest =
    QStringLiteral("请用一两句话（50字以内）总结以下对话的要点，重点关注用户的健康信息和需求：\n\n");
const QString kSummarySystem = QStringLiteral("你是一个简洁的对话摘要助手。");

ordered_json textMessage(const char* role, const QString& content) {
    ordered_json m = ordered_json::object();
    m["role"] = role;
    m["content"] = content.toStdString();
    return m;
}

const QString kCutNote = QStringLiteral("…（内容过长，已截断）");

// The content as a request carries it: at most `limit` characters, a longer one cut with a note.
QString boundedContent(const QString& content, qsizetype limit) {
    if (content.size() <= limit) return content;
    // The note counts toward the limit: it has 11 characters, so a limit of 100 keeps 89 of the
    // content. A limit shorter than the note keeps none and returns the note alone.
    qsizetype keep = limit - kCutNote.size();
    // Never half a surrogate pair.
    if (keep > 0 && content.at(keep - 1).isHighSurrogate()) --keep;
    return content.left(std::max<qsizetype>(keep, 0)) + kCutNote;
}

// What a message adds to a request, in characters: its bounded content and its calls' arguments.
qsizetype requestSize(const ChatMessage& m) {
    // An over-long content weighs only as much as buildApiMessages will leave of it.
    qsizetype size = std::min(m.content.size(), ChatProvider::kApiMessageChars);
    if (m.toolCalls) {
        // dump() yields UTF-8, so arguments weigh in bytes while content and names weigh in UTF-16
        // units; a Chinese character in an argument counts as three.
        for (const ToolCall& call : *m.toolCalls)
            size += qsizetype(call.arguments.dump().size()) + call.name.size();
    }
    return size;
}

// Decides whether sendMessage keeps its client. A difference in another setting of AiConfig does
// not by itself make the chat switch.
bool sameRoute(const AiConfig& a, const AiConfig& b) {
    return a.baseUrl == b.baseUrl && a.apiKey == b.apiKey && a.useBackendProxy == b.useBackendProxy;
}

}  // namespace

ChatProvider::Services ChatProvider::servicesOf(AppCore& core) {
    return Services{.user = core.user(),
                    .storage = core.chatStorage(),
                    .memory = core.memory(),
                    .clock = core.clock(),
                    .objects = core.objects(),
                    .notifications = core.notifications(),
                    .ai = AiService::sourcesOf(core)};
}

// Starts without a client: loadsRoute_ makes init open the first one and sendMessage look for a
// changed route before each message.
ChatProvider::ChatProvider(Services services, QObject* parent) : ChatProvider(nullptr, services, parent) {
    loadsRoute_ = true;
}

ChatProvider::ChatProvider(std::unique_ptr<AiService> aiService, Services services, QObject* parent)
    : QObject(parent),
      aiSources_(services.ai),
      aiService_(std::move(aiService)),
      user_(services.user),
      storage_(services.storage),
      memory_(services.memory),
      clock_(services.clock) {
    registry_.registerAll(createDrinkTools(user_));
    registry_.registerAll(createProfileTools(user_));
    registry_.registerAll(createWeatherTools(user_));
    registry_.registerAll(createMemoryTools(memory_, clock_));
    registry_.registerAll(createReminderTools(services.objects, services.notifications, clock_));
}

ChatProvider::~ChatProvider() = default;

// ---- messages -----------------------------------------------------------------------------------

QString ChatProvider::_uuid() {
    // The counter keeps ids apart when the clock gives the same microsecond twice: 5000_3 is
    // followed by 5000_4.
    return QStringLiteral("%1_%2").arg(clock_.nowMicros()).arg(idCounter_++);
}

ChatMessage ChatProvider::_newMessage(MessageRole role, QString content, MessageStatus status) {
    ChatMessage m;
    m.id = _uuid();
    m.role = role;
    m.content = std::move(content);
    m.timestamp = clock_.now();
    m.status = status;
    return m;
}

// The pointer leads into messages_ and holds only until the list next changes; null means that no
// message has this id.
const ChatMessage* ChatProvider::message(const QString& id) const {
    // Searched from the newest: the message that changes is nearly always one of the last.
    const auto it =
        std::find_if(messages_.rbegin(), messages_.rend(), [&](const ChatMessage& m) { return m.id == id; });
    return it == messages_.rend() ? nullptr : &*it;
}

void ChatProvider::_changed(const QString& id) {
    // Only direct repeats are dropped: a, a, b, a is noted as a, b, a. Once a reset is pending no
    // ids are noted, because listeners then read the whole list again.
    if (historyReset_ || (!changedIds_.empty() && changedIds_.back() == id)) return;
    changedIds_.push_back(id);
}

void ChatProvider::_append(ChatMessage message) {
    // The id has to be read before the message is moved from.
    _changed(message.id);
    messages_.push_back(std::move(message));
}

void ChatProvider::_update(const QString& id, MessageStatus status, std::optional<QString> content,
                           std::optional<std::vector<ToolCall>> toolCalls) {
    const auto it =
        std::find_if(messages_.rbegin(), messages_.rend(), [&](const ChatMessage& m) { return m.id == id; });
    // clearHistory can empty the list while an answer is still streaming; its later pieces then
    // find no message and change nothing.
    if (it == messages_.rend()) return;
    *it = it->copyWith(status, std::move(content), std::move(toolCalls));
    _changed(id);
}

void ChatProvider::_remove(const QString& id) {
    // The id is noted although its message is gone: a listener asks message(), gets null and takes
    // the row away.
    if (std::erase_if(messages_, [&](const ChatMessage& m) { return m.id == id; }) > 0) _changed(id);
}

void ChatProvider::_storeNewMessages() {
    std::vector<ChatMessage> fresh;
    for (const ChatMessage& m : messages_) {
        // A streaming message is not final yet, so it waits for a later call, after its status has
        // settled.
        if (m.role == MessageRole::system || m.status == MessageStatus::streaming || storedIds_.contains(m.id))
            continue;
        fresh.push_back(m);
    }
    if (fresh.empty()) return;
    storage_.appendMessages(fresh);
    // Recorded only after the append: should that throw, the same messages are tried again next
    // time.
    for (const ChatMessage& m : fresh) storedIds_.insert(m.id);
}

void ChatProvider::_notify() {
    // Both notes are taken out before a signal is sent, so a slot that changes messages starts a
    // new list instead of disturbing the loop below.
    const bool reset = std::exchange(historyReset_, false);
    const std::vector<QString> ids = std::exchange(changedIds_, {});
    if (disposed_) return;
    if (reset) {
        emit historyReset();
    } else {
        for (const QString& id : ids) emit messageChanged(id);
    }
    // Comes after the row signals, so a listener that derives its state from its own rows finds
    // them up to date.
    emit changed();
}

// ---- lifecycle ----------------------------------------------------------------------------------

QCoro::Task<void> ChatProvider::init() {
    // Only a provider that loads its own route waits here; with a client already in place init
    // runs through without suspending.
    if (loadsRoute_ && !aiService_) {
        QPointer<ChatProvider> self(this);
        auto opening = AiService::open(aiSources_);
        std::unique_ptr<AiService> service = co_await std::move(opening);
        if (!self || disposed_) co_return;
        aiService_ = std::move(service);
        // Announces the route before the history is read.
        _notify();
    }
    // Set before the list is replaced, so the welcome message below is not noted singly and
    // listeners get one historyReset.
    historyReset_ = true;
    messages_ = storage_.loadMessages();
    storedIds_.clear();
    // What came from the store must not be appended to it again. The welcome message is left out
    // of this set, so it is stored together with the first answer that completes.
    for (const ChatMessage& m : messages_) storedIds_.insert(m.id);
    if (messages_.empty()) _append(_newMessage(MessageRole::assistant, kWelcomeText, MessageStatus::done));
    _notify();
    co_return;
}

void ChatProvider::clearHistory() {
    // The store goes first: if it throws, the messages, the stored ids and the flag are still as
    // they were.
    storage_.clear();
    storedIds_.clear();
    historyReset_ = true;
    messages_.clear();
    _append(_newMessage(MessageRole::assistant, kWelcomeText, MessageStatus::done));
    isGenerating_ = false;
    _notify();
}

void ChatProvider::cancelRequests() {
    for (const auto& weak : earlierServices_)
        if (const auto service = weak.lock()) service->cancelRequests();
    if (aiService_) aiService_->cancelRequests();
}

void ChatProvider::dispose() {
    for (const auto& weak : earlierServices_)
        if (const auto service = weak.lock()) service->cancelRequests();
    if (aiService_) aiService_->dispose();
    // From here on _notify sends no signals, and init and sendMessage stop once their wait for a
    // route ends.
    disposed_ = true;
}

bool ChatProvider::_replaceAiService(std::unique_ptr<AiService> aiService) {
    if (disposed_ || !aiService) return false;
    // Not disposed here: a summary still running holds its own reference to the old client.
    std::erase_if(earlierServices_, [](const std::weak_ptr<AiService>& s) { return s.expired(); });
    // The weak reference lets cancelRequests and dispose still reach the old client without
    // keeping it alive.
    earlierServices_.push_back(aiService_);
    aiService_ = std::move(aiService);
    return true;
}

const AiConfig& ChatProvider::aiConfig() const {
    // Needs an AiService, so it must not be called before init has opened one or the constructor
    // was given one.
    return aiService_->config();
}

bool ChatProvider::shouldGenerateSummary() const {
    return std::count_if(messages_.begin(), messages_.end(),
                         [](const ChatMessage& m) { return m.role == MessageRole::user; }) > 2;
}

// ---- the request --------------------------------------------------------------------------------

QString ChatProvider::_buildSystemPrompt() const {
    // Built from the live objects for each request, so the prompt of a later pass can reflect what
    // the tools of an earlier one changed.
    return SystemPromptBuilder::build(user_.goalPrediction(), user_, user_.weather(), memory_, clock_);
}

// Selects in three steps: the last kApiWindow messages, of these the newest that fit into
// kApiHistoryChars, and of these only whole tool exchanges. The last step must follow the two
// cuts, since they are what can separate a call from its result.
ordered_json ChatProvider::buildApiMessages(const std::vector<ChatMessage>& messages,
                                            const QString& systemPrompt) {
    std::vector<const ChatMessage*> window;
    for (const ChatMessage& m : messages) {
        if (m.role == MessageRole::system) continue;
        // The placeholder an answer is being streamed into.
        if (m.role == MessageRole::assistant && m.content.isEmpty() && !m.hasToolCalls()) continue;
        window.push_back(&m);
    }
    if (window.size() > size_t(kApiWindow)) window.erase(window.begin(), window.end() - kApiWindow);
    // Newest first until the budget is spent; the newest message always goes (its content cut).
    qsizetype budget = kApiHistoryChars;
    // With a budget of 100 and sizes 50, 30, 40, 20 from oldest to newest, the last three fit and
    // leave 10, so the 50 is dropped. The first message that does not fit ends the search, even if
    // an older one is small enough. A newest message over the budget stays, but leaves it
    // negative, so the one before it is cut.
    for (auto it = window.end(); it != window.begin();) {
        --it;
        budget -= requestSize(**it);
        if (budget < 0 && it + 1 != window.end()) {
            window.erase(window.begin(), it + 1);
            break;
        }
    }

    // A tool call goes out only together with its result and the other calls of its step, so the
    // window never sends half an exchange.
    QSet<QString> answered;
    // First come the call ids that have a result, then the ids of steps whose calls all have one.
    // If a step called a and b and only a was answered, neither id is complete, and a's result is
    // left out as well.
    for (const ChatMessage* m : window) {
        if (m->role == MessageRole::tool && m->toolCallId) answered.insert(*m->toolCallId);
    }
    QSet<QString> complete;
    for (const ChatMessage* m : window) {
        if (m->role != MessageRole::assistant || !m->hasToolCalls()) continue;
        const bool all = std::all_of(m->toolCalls->begin(), m->toolCalls->end(),
                                     [&](const ToolCall& c) { return answered.contains(c.id); });
        if (all) {
            for (const ToolCall& c : *m->toolCalls) complete.insert(c.id);
        }
    }

    ordered_json out = ordered_json::array();
    out.push_back(textMessage("system", systemPrompt));
    for (const ChatMessage* m : window) {
        if (m->role == MessageRole::assistant && m->hasToolCalls()) {
            // An incomplete step loses its calls but keeps its words as a plain message; without
            // words it is left out altogether.
            const bool all = std::all_of(m->toolCalls->begin(), m->toolCalls->end(),
                                         [&](const ToolCall& c) { return complete.contains(c.id); });
            if (all) {
                out.push_back(m->toApiMap());
            } else if (!m->content.isEmpty()) {
                out.push_back(textMessage("assistant", m->content));
            }
        } else if (m->role == MessageRole::tool) {
            // Also drops a result whose call fell outside the window.
            if (m->toolCallId && complete.contains(*m->toolCallId)) out.push_back(m->toApiMap());
        } else {
            out.push_back(m->toApiMap());
        }
    }
    // The cut is made in the request alone, so the messages on screen and in the store keep their
    // full text.
    for (auto& m : out) {
        if (&m == &out.front()) continue;  // the system prompt is ours, not history
        const auto content = m.find("content");
        if (content == m.end() || !content->is_string()) continue;
        // Measured as a QString, in the same units as requestSize; the length of the UTF-8 string
        // would cut Chinese text far too early.
        const QString text = QString::fromStdString(content->get<std::string>());
        if (text.size() > kApiMessageChars) *content = boundedContent(text, kApiMessageChars).toStdString();
    }
    return out;
}

// ---- sending ------------------------------------------------------------------------------------

QCoro::Task<void> ChatProvider::sendMessage(QString text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || isBusy() || !aiService_) co_return;
    if (loadsRoute_) {
        QPointer<ChatProvider> self(this);
        // A copy in this frame, because aiSources_ goes with the provider, which may be destroyed
        // while the route loads.
        const AiService::Sources sources = aiSources_;
        preparing_ = true;
        _notify();
        try {
            auto opening = AiService::open(sources);
            std::unique_ptr<AiService> service = co_await std::move(opening);
            // With an unchanged route the present client stays, and the one just opened is
            // destroyed at the end of this block.
            if (self && !sameRoute(service->config(), aiService_->config()))
                _replaceAiService(std::move(service));
        } catch (...) {
            // The route the chat already has still works as well as it did.
            log::line(QStringLiteral("ChatScreen: reloading the AI route failed: %1")
                          .arg(describeException(std::current_exception())));
        }
        // Reached after a failed load too, so this one check guards the members below in both
        // cases.
        if (!self) co_return;
        preparing_ = false;
        if (disposed_) co_return;
    }
    // The message and the flag go out with one _notify, so the screen shows the new bubble and the
    // running state together.
    _append(_newMessage(MessageRole::user, trimmed, MessageStatus::done));
    isGenerating_ = true;
    _notify();
    auto generation = _doGenerate();
    co_await std::move(generation);
}

void ChatProvider::_reportToolResult(const QString& name, const ordered_json& result) {
    if (!onToolResult || !result.is_object()) return;
    try {
        onToolResult(name, result);
    } catch (...) {
        // A notice is a courtesy; it never disturbs the conversation.
    }
}

QCoro::Task<void> ChatProvider::_doGenerate() {
    // The controller may be destroyed while a request is on the wire: the service stays alive
    // with this frame, and every resumption checks that the controller still exists.
    QPointer<ChatProvider> self(this);
    const std::shared_ptr<AiService> service = aiService_;
    try {
        int pass = 0;
        int quiet = 0;
        // pass counts the rounds of tool calls, quiet those in a row that came without text. If
        // kQuietPassesBeforeWordsOnly were 2, two silent rounds would make the third request go
        // out without tools, leaving the model only words; a round with text sets quiet back to 0.
        while (pass < kMaxPasses) {
            ordered_json tools =
                quiet < kQuietPassesBeforeWordsOnly ? registry_.toolsJson() : ordered_json::array();
            auto streaming = _streamReply(service, std::move(tools));
            std::optional<StreamedReply> reply = co_await std::move(streaming);
            // collectAnswer was given this provider as its context; a missing reply is taken to
            // mean that it is gone, so no member is touched.
            if (!reply) co_return;
            const QString placeholderId = reply->placeholderId;
            const QString text = reply->text;
            const std::vector<ToolCall> calls = reply->calls;
            const std::optional<QString> error = reply->error;

            if (error) {
                lastError_ = *error;
                // Text that arrived before the failure stays and is marked as an error; only an
                // empty placeholder gives way to an error message.
                if (!text.isEmpty()) {
                    _update(placeholderId, MessageStatus::error, text);
                } else {
                    _remove(placeholderId);
                    _append(_newMessage(MessageRole::assistant, kErrorPrefix + *error, MessageStatus::error));
                }
                // Nothing is stored on this path. What the turn added stays in memory and goes
                // along with the next _storeNewMessages.
                isGenerating_ = false;
                _notify();
                co_return;
            }

            if (calls.empty()) {
                if (text.isEmpty()) {
                    // Neither text nor a tool call (e.g. the only line never got its line break
                    // before the connection closed): nothing was answered, and the user is told.
                    log::line(QStringLiteral("ChatProvider: the answer had no text and no tool call"));
                    lastError_ = kEmptyAnswerMessage;
                    _remove(placeholderId);
                    _append(_newMessage(MessageRole::assistant, kErrorPrefix + kEmptyAnswerMessage,
                                        MessageStatus::error));
                    isGenerating_ = false;
                    _notify();
                    co_return;
                }
                _update(placeholderId, MessageStatus::done, text);
                isGenerating_ = false;
                // The answer must be marked done by now, since _storeNewMessages passes over
                // streaming messages.
                _storeNewMessages();
                _notify();
                co_return;
            }

            // A tool pass: the calls run one after another, in the model's order.
            _update(placeholderId, MessageStatus::done, text, calls);
            _notify();
            // Walks this frame's own copy of the calls, because messages_ can grow or be cleared
            // while a tool runs.
            for (const ToolCall& call : calls) {
                const QString name = call.name;
                const ordered_json arguments = call.arguments;
                auto running = registry_.execute(name, arguments);
                ToolResult result = co_await std::move(running);
                // The provider may have been destroyed while the tool ran.
                if (!self) co_return;
                _reportToolResult(name, result.json);
                ChatMessage toolMessage =
                    _newMessage(MessageRole::tool, std::move(result.text), MessageStatus::done);
                // Ties the result to its call; buildApiMessages sends a step only when each of its
                // calls has such an answer.
                toolMessage.toolCallId = call.id;
                _append(std::move(toolMessage));
                _notify();
            }
            quiet = text.isEmpty() ? quiet + 1 : 0;
            ++pass;
        }

        // clearHistory may have ended the turn while tools were running; then no last request is
        // made.
        if (!isGenerating_) co_return;

        // The model kept calling tools: one last request without tools makes it answer in words.
        auto streaming = _streamReply(service, ordered_json::array());
        std::optional<StreamedReply> reply = co_await std::move(streaming);
        if (!reply) co_return;
        const QString placeholderId = reply->placeholderId;
        const QString text = reply->text;
        // Calls in this reply are not looked at, as no tools were offered with the request.
        const bool failed = reply->error.has_value();
        if (failed) lastError_ = *reply->error;
        if (text.isEmpty()) {
            // The tools already ran and are kept; the missing words are reported, not dropped.
            if (!failed) {
                log::line(QStringLiteral("ChatProvider: the answer had no text and no tool call"));
                lastError_ = kEmptyAnswerMessage;
            }
            _remove(placeholderId);
            _append(_newMessage(MessageRole::assistant, kErrorPrefix + lastError_, MessageStatus::error));
        } else {
            _update(placeholderId, failed ? MessageStatus::error : MessageStatus::done, text);
        }
        isGenerating_ = false;
        // Runs after a failed answer too, so the finished tool steps of this turn reach the store
        // either way. The placeholder has been replaced or settled by now.
        _storeNewMessages();
        _notify();
    } catch (...) {
        const QString what = describeException(std::current_exception());
        log::line(QStringLiteral("ChatProvider: generation failed: %1").arg(what));
        // The exception can arrive after the provider was destroyed: logging needs no member, but
        // the flag does.
        if (self) {
            isGenerating_ = false;
            _notify();
        }
    }
}

QCoro::Task<std::optional<ChatProvider::StreamedReply>> ChatProvider::_streamReply(
    std::shared_ptr<AiService> service, ordered_json tools) {
    StreamedReply reply;
    ChatMessage placeholder = _newMessage(MessageRole::assistant, QString(), MessageStatus::streaming);
    reply.placeholderId = placeholder.id;
    // Appended before the request is built, so the screen has a bubble to show at once;
    // buildApiMessages leaves it out, being empty and without calls.
    _append(std::move(placeholder));
    _notify();

    ordered_json messages = buildApiMessages(messages_, _buildSystemPrompt());
    const QString placeholderId = reply.placeholderId;
    // The callback gets the whole text so far, not the latest piece, and so replaces the content
    // instead of adding to it.
    auto answering = collectAnswer(*service, std::move(messages), std::move(tools), this,
                                   [this, placeholderId](const QString& soFar) {
                                       _update(placeholderId, MessageStatus::streaming, soFar);
                                       _notify();
                                   });
    std::optional<CollectedAnswer> answer = co_await std::move(answering);
    if (!answer) co_return std::nullopt;
    reply.text = std::move(answer->text);
    reply.calls = std::move(answer->calls);
    reply.error = std::move(answer->error);
    co_return reply;
}

// ---- summaries ----------------------------------------------------------------------------------

QCoro::Task<void> ChatProvider::generateSummary() {
    // Everything this needs after the request is held here: the controller may go away meanwhile
    // (the user left the chat).
    const std::shared_ptr<AiService> service = aiService_;
    // Taken now so that the summary can be filed without going through this provider; the storage
    // service has to outlive the request.
    ChatStorageService& storage = storage_;
    if (!service) co_return;
    try {
        // These pointers lead into messages_ and are used only before the co_await; by then the
        // texts have been copied into the request.
        std::vector<const ChatMessage*> spoken;
        for (const ChatMessage& m : messages_) {
            if ((m.role == MessageRole::user || m.role == MessageRole::assistant) && !m.content.isEmpty())
                spoken.push_back(&m);
        }
        if (spoken.size() < 3) co_return;
        if (spoken.size() > size_t(kSummaryMessages))
            spoken.erase(spoken.begin(), spoken.end() - kSummaryMessages);
        QStringList lines;
        // Each message may use an equal share of kApiHistoryChars: a budget of 24,000 over 12
        // messages would allow 2,000 each, so one long answer cannot crowd out the rest.
        for (const ChatMessage* m : spoken) {
            lines << (m->role == MessageRole::user ? QStringLiteral("用户") : QStringLiteral("助手")) +
                         QStringLiteral("：") +
                         boundedContent(m->content, kApiHistoryChars / kSummaryMessages);
        }
        ordered_json messages = ordered_json::array();
        messages.push_back(textMessage("system", kSummarySystem));
        messages.push_back(textMessage("user", kSummaryRequest + lines.join(QLatin1Char('\n'))));

        // Passes neither a context nor a progress callback: the summary goes on after the user has
        // left, and nobody watches it grow.
        auto answering = collectAnswer(*service, std::move(messages), ordered_json::array());
        const std::optional<CollectedAnswer> answer = co_await std::move(answering);
        if (answer->error)
            log::line(QStringLiteral("Summary generation failed (non-blocking): %1").arg(*answer->error));
        // Text from an answer that is not marked done is discarded, so half a summary never
        // reaches the store.
        const std::optional<QString> summary =
            answer->done ? std::optional<QString>(answer->text.trimmed()) : std::nullopt;
        if (summary && !summary->isEmpty()) storage.addSummary(*summary);
    } catch (...) {
        log::line(QStringLiteral("Summary generation failed (non-blocking): %1")
                      .arg(describeException(std::current_exception())));
    }
}

}  // namespace tidelo
