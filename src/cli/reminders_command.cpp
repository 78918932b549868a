// `tidelo reminders`: the pending notification schedule; `tidelo reminders schedule`: lays out the
// periodic reminders from the profile, as the debug screen's "调度提醒(7天)" does.
#include "app_core.h"
#include "cli/cli.h"
#include "services/notification_service.h"

namespace tidelo {

namespace {

// One field of a tab-separated line: a tab or a line break inside a text would split it.
QString field(QString text) {
    text.replace(u'\t', u' ');
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text;
}

QCoro::Task<int> listReminders(CliContext& context) {
    NotificationService& service = context.core.notifications();
    co_await service.init();
    const std::vector<PendingNotification> pending = co_await service.pending();
    for (const auto& item : pending) {
        context.out << item.request.id << '\t' << item.nextFire.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                    << '\t' << repeatName(item.request.repeat) << '\t' << field(item.request.title) << '\t'
                    << field(item.request.body) << '\n';
    }
    if (pending.empty()) context.err << "没有待发送的提醒\n";
    co_return 0;
}

QCoro::Task<int> run(CliContext& context) {
    QStringList args = context.args;
    if (args.isEmpty()) co_return co_await listReminders(context);
    const QString sub = args.takeFirst();
    cliargs::expectNoMore(args);
    if (sub == QLatin1String("list")) co_return co_await listReminders(context);
    throw UsageError(QStringLiteral("未知的子命令：%1").arg(sub));
}

const bool registered = registerCliCommand({
    QStringLiteral("reminders"),
    QStringLiteral("reminders"),
    QStringLiteral("列出待发送的提醒（编号、时间、重复、标题、内容，以制表符分隔）"),
    run,
});

}  // namespace

}  // namespace tidelo
