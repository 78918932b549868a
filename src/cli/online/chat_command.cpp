// `tidelo chat TEXT | --history | --clear | --summarize`: one message through the assistant, with
// the same history, tools and memory as the app's chat. The answer streams to standard output;
// tool notices and a failed answer go to standard error (the latter with exit status 1).

#include <QHash>
#include <QSet>

#include "ai/ai_service.h"
#include "app_core.h"
#include "cli/cli.h"
#include "cli/online/online_commands.h"
#include "features/chat/utils/chat_view_rules.h"
#include "features/chat/providers/chat_provider.h"
#include "features/chat/utils/chat_view_rules.h"

namespace tidelo {

namespace {

using nlohmann::ordered_json;

QCoro::Task<int> send(CliContext* context, ChatProvider* provider, QString text) {
    CliContext& ctx = *context;
    ChatProvider& chat = *provider;
    QSet<QString> earlier;
    for (const auto& m : chat.messages()) earlier.insert(m.id);

    // Streams each new answer bubble as it grows; a bubble that failed before any text is the
    // error message itself and is reported on standard error instead.
    QHash<QString, qsizetype> printed;
    QString lastPrinted;
    const auto connection = QObject::connect(&chat, &ChatProvider::changed, [&] {
        for (const ChatMessage& m : chat.messages()) {
            if (m.role != MessageRole::assistant || earlier.contains(m.id) || m.content.isEmpty()) continue;
            const qsizetype done = printed.value(m.id, 0);
            if (m.status == MessageStatus::error && done == 0) continue;
            if (m.content.size() <= done) continue;
            if (!lastPrinted.isEmpty() && lastPrinted != m.id) ctx.out << "\n";
            ctx.out << m.content.mid(done);
            ctx.out.flush();
            printed.insert(m.id, m.content.size());
            lastPrinted = m.id;
        }
    });
    chat.onToolResult = [&ctx](const QString& tool, const ordered_json& result) {
        const QString notice = chatview::toolNotice(tool, result);
        if (notice.isEmpty()) return;
        ctx.err << notice << "\n";
        ctx.err.flush();
    };

    auto answering = chat.sendMessage(text);
    co_await std::move(answering);
    QObject::disconnect(connection);
    chat.onToolResult = nullptr;
    if (!lastPrinted.isEmpty()) ctx.out << "\n";
    ctx.out.flush();

    int status = 0;
    for (const ChatMessage& m : chat.messages()) {
        if (earlier.contains(m.id) || m.status != MessageStatus::error) continue;
        // A broken-off answer keeps its text (already printed); say why it stopped.
        ctx.err << (printed.contains(m.id) ? ChatProvider::kErrorPrefix + chat.lastError() : m.content)
                << "\n";
        status = 1;
    }
    co_return status;
}

void printHistory(CliContext& ctx, const ChatProvider& chat) {
    for (const ChatMessage& m : chat.messages()) {
        if (!chatview::isVisible(m)) continue;
        ctx.out << "[" << m.timestamp.toString(QStringLiteral("yyyy-MM-dd HH:mm")) << "] "
                << (m.role == MessageRole::user ? QStringLiteral("我") : QStringLiteral("阿汀"))
                << (m.status == MessageStatus::error ? QStringLiteral("（出错）") : QString()) << "："
                << m.content << "\n";
    }
}

QCoro::Task<int> runChat(CliContext& ctx) {
    CliArgs args = ctx.args;
    const bool history = cliargs::takeFlag(args, QStringLiteral("--history"));
    const bool clear = cliargs::takeFlag(args, QStringLiteral("--clear"));
    const bool summarize = cliargs::takeFlag(args, QStringLiteral("--summarize"));
    const QString text = args.join(u' ');
    const int modes = int(history) + int(clear) + int(summarize) + int(!args.isEmpty());
    if (modes == 0) throw UsageError(QStringLiteral("缺少要发送的消息"));
    if (modes > 1) throw UsageError(QStringLiteral("消息、--history、--clear 和 --summarize 只能选一个"));

    AppCore& core = ctx.core;
    // A fresh AI route, as the chat screen loads one: the backend proxy when signed in and allowed,
    // else the user's own key.
    auto opening = AiService::open(AiService::sourcesOf(core));
    ChatProvider chat(co_await std::move(opening), ChatProvider::servicesOf(core));
    auto initializing = chat.init();
    co_await std::move(initializing);

    int status = 0;
    if (history) {
        printHistory(ctx, chat);
    } else if (clear) {
        chat.clearHistory();
        ctx.out << "已清空对话\n";
    } else if (summarize) {
        if (!chat.shouldGenerateSummary()) {
            ctx.out << "对话中的用户消息不足 3 条，无需摘要\n";
        } else {
            const QStringList before = core.chatStorage().getSummaries();
            auto summarizing = chat.generateSummary();
            co_await std::move(summarizing);
            const QStringList after = core.chatStorage().getSummaries();
            if (after != before && !after.isEmpty()) {
                ctx.out << "已生成摘要：" << after.last() << "\n";
            } else {
                ctx.err << "摘要生成失败\n";
                status = 1;
            }
        }
    } else {
        auto sending = send(&ctx, &chat, text);
        status = co_await std::move(sending);
    }
    chat.dispose();
    co_return status;
}

}  // namespace

QCoro::Task<int> runChatCommand(CliContext& ctx) {
    return runChat(ctx);
}

}  // namespace tidelo
