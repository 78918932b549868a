/*
 * Mirrors a ChatProvider into the row model and the flags a chat screen binds to. The provider's
 * signals drive it: messageChanged updates one row, historyReset brings back all of them, and
 * changed recomputes the flags, which read the model's rows and so rely on the row signals coming
 * first. Growing text of a streaming message passes through a single-shot timer that remembers at
 * most one pending id. Actions run the other way: send and leave hand the provider's coroutines to
 * the background tasks, while clearHistory does its work within the call.
 */
#include "features/chat/chat_controller.h"

#include <algorithm>
#include <utility>

#include "app_core.h"
#include "features/chat/providers/chat_provider.h"
#include "features/chat/utils/chat_view_rules.h"
#include "services/debug_service.h"
#include "utils/background_tasks.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

ChatController::ChatController(Services services, QObject* parent)
    : QObject(parent), services_(services) {
    streamRefresh_.setSingleShot(true);
    connect(&streamRefresh_, &QTimer::timeout, this, [this] {
        // The timer is no longer active here, so updateRow shows the message's text as it stands
        // now and starts the next interval if it has grown and is still streaming.
        const QString id = std::exchange(streamPendingId_, QString());
        if (!id.isEmpty()) updateRow(id);
    });
    services_.tasks.start(initServices(), QStringLiteral("Chat set-up"));
}

ChatController::~ChatController() {
    // Closes the AI client, so an answer still on the wire is abandoned with the tab.
    if (provider_) provider_->dispose();
}

ChatController::Services ChatController::servicesOf(AppCore& core) {
    return Services{.user = core.user(),
                    .tasks = core.tasks(),
                    .debug = core.debug(),
                    .chatStorage = core.chatStorage(),
                    .memory = core.memory(),
                    .clock = core.clock(),
                    .objects = core.objects(),
                    .notifications = core.notifications(),
                    .prefs = core.prefs(),
                    .secureStore = core.secureStore(),
                    .backendApi = core.backendApi(),
                    .network = core.network()};
}

QCoro::Task<void> ChatController::initServices() {
    // QCoro tasks start eagerly, so provider_ is set before the constructor returns. A later call
    // ends at once, possibly before the history has been loaded.
    if (provider_) co_return;
    QPointer<ChatController> self(this);
    provider_ =
        new ChatProvider(ChatProvider::Services{.user = services_.user,
                                                .storage = services_.chatStorage,
                                                .memory = services_.memory,
                                                .clock = services_.clock,
                                                .objects = services_.objects,
                                                .notifications = services_.notifications,
                                                .ai = {services_.prefs, services_.secureStore, services_.backendApi,
                                                       services_.network}},
                         this);
    // Connected before init() runs, so the route and the history it announces reach this
    // controller.
    connect(provider_, &ChatProvider::messageChanged, this, &ChatController::updateRow);
    connect(provider_, &ChatProvider::historyReset, this, &ChatController::resetRows);
    connect(provider_, &ChatProvider::changed, this, &ChatController::sync);
    // A full reset empties the store and signs in afresh: an answer or summary still streaming
    // must not write the old conversation back into it.
    connect(&services_.debug, &DebugService::aboutToClearAllData, provider_, &ChatProvider::cancelRequests);
    provider_->onToolResult = [this](const QString& tool, const nlohmann::ordered_json& result) {
        const QString notice = chatview::toolNotice(tool, result);
        if (!notice.isEmpty()) emit toolNotice(notice);
    };

    auto initializing = provider_->init();
    co_await std::move(initializing);
    // The controller may have been destroyed while the route was loading; no member may be touched
    // then.
    if (!self) co_return;
    ready_ = true;
    emit readyChanged();
}

bool ChatController::available() const {
    return provider_ && provider_->hasRoute();
}

bool ChatController::canSend() const {
    return available() && !provider_->isBusy();
}

int ChatController::streamRefreshMs(qsizetype contentLength) {
    // Adds one millisecond per 100 characters to a base of 80: 5,000 characters wait 130 ms, and
    // from 32,000 on the wait stays at 400.
    return int(std::clamp<qsizetype>(80 + contentLength / 100, 80, 400));
}

void ChatController::updateRow(const QString& id) {
    const ChatMessage* message = provider_ ? provider_->message(id) : nullptr;
    const int row = model_.rowOf(id);
    if (!message || !chatview::isVisible(*message)) {
        if (row >= 0) model_.removeMessage(row);
        // Without this the timer would later look up a message that has no row to refresh.
        if (streamPendingId_ == id) streamPendingId_.clear();
        return;
    }
    // A message without a row is either new or has only now become visible; showRow finds its
    // place.
    if (row < 0) {
        showRow(id);
        return;
    }
    // A bubble that is still streaming shows new text at most once per refresh interval; the
    // held-back text follows when the interval ends, and any change of status shows at once.
    const ChatMessage& shown = model_.rows()[size_t(row)];
    const bool growing = message->status == MessageStatus::streaming &&
                         shown.status == MessageStatus::streaming && shown.content != message->content;
    // Only the id is kept, and the timer reads the latest text from the provider. With an 80 ms
    // interval and pieces at 0, 30 and 60 ms, the first shows at once, the second is never drawn
    // by itself, and the third shows at 80.
    if (growing && streamRefresh_.isActive()) {
        streamPendingId_ = id;
        return;
    }
    if (growing) streamRefresh_.start(streamRefreshMs(message->content.size()));
    // The row is about to take the current text, so nothing is left to hold back. A timer still
    // running then fires without a pending id and does nothing.
    if (streamPendingId_ == id) streamPendingId_.clear();
    model_.replaceMessage(row, *message);
}

void ChatController::showRow(const QString& id) {
    // Rows are newest first: a message goes below the visible ones that came after it (none, for
    // the message just added).
    const std::vector<ChatMessage>& messages = provider_->messages();
    // Counts the visible messages newer than this one. With a, b, c and d in order of arrival and
    // c hidden, b gets row 1, just below d.
    int row = 0;
    for (auto it = messages.rbegin(); it != messages.rend() && it->id != id; ++it) {
        if (chatview::isVisible(*it)) ++row;
    }
    const ChatMessage* message = provider_->message(id);
    // insertMessage takes a row from 0 to count(); the clamp keeps the upper bound when the
    // provider already counts a newer message that has no row yet.
    model_.insertMessage(std::min(row, model_.count()), *message);
}

void ChatController::resetRows() {
    // The rows are read afresh from the provider, so a text held back is already among them.
    streamPendingId_.clear();
    if (provider_) model_.update(chatview::visibleMessages(provider_->messages()));
}

void ChatController::sync() {
    if (!provider_) return;
    const bool generating = provider_->isGenerating();
    const std::vector<ChatMessage>& rows = model_.rows();
    // The rule gets the newest row on show, which need not be the newest message, and null when
    // there are no rows.
    const bool typing = chatview::showsTypingIndicator(generating, rows.empty() ? nullptr : &rows.front());
    const bool suggestions = chatview::showsSuggestions(generating, rows.size());
    // canSend() and available() are worked out on each call, so the values last announced are kept
    // to tell whether the screen must read them again.
    if (generating != generating_ || typing != showTyping_ || suggestions != showSuggestions_ ||
        canSend() != canSendShown_ || available() != availableShown_) {
        generating_ = generating;
        showTyping_ = typing;
        showSuggestions_ = suggestions;
        canSendShown_ = canSend();
        availableShown_ = available();
        emit changed();
    }
}

bool ChatController::send(const QString& text) {
    // Checked here so that the screen learns of a refusal; sendMessage would also drop such a
    // text, but without telling the caller.
    if (!canSend() || text.trimmed().isEmpty()) return false;
    services_.tasks.start(provider_->sendMessage(text), QStringLiteral("Chat message"));
    return true;
}

void ChatController::clearHistory() {
    if (!available()) return;
    // Called straight from QML: a store error must end here, never in the engine.
    try {
        provider_->clearHistory();
    } catch (...) {
        log::line(QStringLiteral("ChatScreen: clearing the history failed: %1")
                      .arg(describeException(std::current_exception())));
        emit actionFailed(QStringLiteral("清空对话失败，请重试"));
    }
}

bool ChatController::leave() {
    if (!available() || !provider_->shouldGenerateSummary()) return false;
    services_.tasks.start(provider_->generateSummary(), QStringLiteral("Chat summary"));
    return true;
}

}  // namespace tidelo
