/*
 * Connects the chat screen to a ChatProvider. Set-up opens the AI service, builds the provider and
 * initialises it; from then on the provider's changed signal drives sync(), which copies its
 * messages and state into the list model and the properties. Set-up and sending run as background
 * tasks, so their coroutines hold a QPointer to the controller and test it after a wait before
 * touching members. streamRefresh_ and streamPending_ together limit how often a growing answer is
 * redrawn.
 */
#include "features/chat/chat_controller.h"

#include <algorithm>

#include "ai/ai_config.h"
#include "ai/ai_service.h"
#include "features/chat/chat_view_rules.h"
#include "features/chat/providers/chat_provider.h"
#include "services/debug_service.h"
#include "utils/background_tasks.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

ChatController::ChatController(QObject* parent) : QObject(parent) {
    streamRefresh_.setSingleShot(true);
    connect(&streamRefresh_, &QTimer::timeout, this, [this] {
        // With nothing held back the model is already up to date. Otherwise sync() runs with the
        // timer stopped, so the newest text gets through and starts the next interval.
        if (!streamPending_) return;
        streamPending_ = false;
        sync();
    });
}

ChatController::~ChatController() {
    // Closes the AI client, so an answer still on the wire is abandoned with the tab.
    if (provider_) provider_->dispose();
}

void ChatController::setServices(AppServices* services) {
    if (services_ == services) return;
    services_ = services;
    userProvider_ = services ? &services->user() : nullptr;
    emit servicesChanged();
    if (services_ && !provider_) services_->tasks().start(initServices(), QStringLiteral("Chat set-up"));
}

QCoro::Task<void> ChatController::initServices() {
    if (!services_ || provider_) co_return;
    QPointer<ChatController> self(this);
    AppServices& services = *services_;
    auto opening = AiService::open(services);
    std::unique_ptr<AiService> service = co_await std::move(opening);
    // The wait may outlast the controller, or another initServices() call may have built the
    // provider first; the service just opened is then dropped.
    if (!self || provider_) co_return;

    provider_ = new ChatProvider(std::move(service), services, this);
    connect(provider_, &ChatProvider::changed, this, &ChatController::sync);
    // A full reset empties the store and signs in afresh: an answer or summary still streaming
    // must not write the old conversation back into it.
    connect(&services.debug(), &DebugService::aboutToClearAllData, provider_, &ChatProvider::cancelRequests);
    provider_->onToolResult = [this](const QString& tool, const nlohmann::ordered_json& result) {
        const QString notice = chatview::toolNotice(tool, result);
        if (!notice.isEmpty()) emit toolNotice(notice);
    };
    emit changed();

    auto initializing = provider_->init();
    co_await std::move(initializing);
    if (!self) co_return;
    ready_ = true;
    emit readyChanged();
}

int ChatController::streamRefreshMs(qsizetype contentLength) {
    // Adds 1 ms per 100 characters: 5000 characters wait 130 ms, and from 32000 on the wait stays
    // at 400 ms.
    return int(std::clamp<qsizetype>(80 + contentLength / 100, 80, 400));
}

void ChatController::sync() {
    if (!provider_) return;
    std::vector<ChatMessage> visible = chatview::visibleMessages(provider_->messages());
    const bool generating = provider_->isGenerating();

    // A bubble that is still streaming shows new text at most once per refresh interval; the
    // held-back text follows when the interval ends, and any change of status shows at once.
    if (!visible.empty() && visible.back().status == MessageStatus::streaming) {
        ChatMessage& newest = visible.back();
        const auto& rows = model_.rows();
        // The model is newest first, so its front row is matched with the back of visible. A
        // bubble seen for the first time does not count as growing and shows at once.
        const bool growing = !rows.empty() && rows.front().id == newest.id &&
                             rows.front().status == MessageStatus::streaming && rows.front().content != newest.content;
        if (growing && streamRefresh_.isActive()) {
            // The local copy gets the old text back, so the model sees no new content in this row;
            // the provider still holds the full text.
            newest.content = rows.front().content;
            streamPending_ = true;
        } else if (growing) {
            streamRefresh_.start(streamRefreshMs(newest.content.size()));
        }
    } else {
        streamPending_ = false;
    }
    model_.update(visible);

    const bool typing = chatview::showsTypingIndicator(generating, visible);
    const bool suggestions = chatview::showsSuggestions(generating, visible.size());
    // canSend() also depends on sending_, which the provider knows nothing of, so its last
    // announced value is kept separately. It must be read again after generating_ is set, because
    // it uses that member.
    if (generating != generating_ || typing != showTyping_ || suggestions != showSuggestions_ ||
        canSend() != canSendShown_) {
        generating_ = generating;
        showTyping_ = typing;
        showSuggestions_ = suggestions;
        canSendShown_ = canSend();
        emit changed();
    }
}

bool ChatController::send(const QString& text) {
    // The provider is asked directly too, since generating_ is a copy from the last sync().
    if (!services_ || !canSend() || provider_->isGenerating() || text.trimmed().isEmpty()) return false;
    // Set before the task starts, so a second send is refused while the route is being read.
    sending_ = true;
    sync();
    services_->tasks().start(runSend(text), QStringLiteral("Chat message"));
    return true;
}

namespace {

bool sameRoute(const AiConfig& a, const AiConfig& b) {
    return a.baseUrl == b.baseUrl && a.apiKey == b.apiKey && a.useBackendProxy == b.useBackendProxy;
}

}  // namespace

// Takes the text by value because the coroutine can outlive the caller's reference.
QCoro::Task<void> ChatController::runSend(QString text) {
    QPointer<ChatController> self(this);
    AppServices& services = *services_;
    try {
        auto opening = AiService::open(services);
        std::unique_ptr<AiService> service = co_await std::move(opening);
        if (self && provider_ && !sameRoute(service->config(), provider_->aiConfig()))
            provider_->replaceAiService(std::move(service));
    } catch (...) {
        // The route the chat already has still works as well as it did.
        log::line(QStringLiteral("ChatScreen: reloading the AI route failed: %1")
                      .arg(describeException(std::current_exception())));
    }
    if (!self || !provider_) co_return;
    // QCoro tasks start at once, so sendMessage() has run to its first suspension by the time
    // sync() publishes the end of sending_ together with the provider's state.
    sending_ = false;
    auto answering = provider_->sendMessage(text);
    sync();
    co_await std::move(answering);
}

void ChatController::clearHistory() {
    if (!provider_) return;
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
    if (!services_ || !provider_ || !provider_->shouldGenerateSummary()) return false;
    services_->tasks().start(provider_->generateSummary(), QStringLiteral("Chat summary"));
    return true;
}

}  // namespace tidelo
