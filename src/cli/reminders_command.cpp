// `tidelo reminders`: the pending notification schedule; `tidelo reminders schedule`: lays out the
// periodic reminders from the profile, as the debug screen's "调度提醒(7天)" does.
#include "app_core.h"
#include "cli/cli.h"
#include "models/user_profile.h"
#include "services/notification_service.h"

namespace tidelo {

namespace {

QCoro::Task<int> listReminders(CliContext& context) {
    NotificationService& service = context.core.notifications();
    const std::vector<PendingNotification> pending = co_await service.pending();
    for (const auto& item : pending) {
        context.out << item.request.id << '\t' << item.nextFire.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                    << '\t' << repeatName(item.request.repeat) << '\t' << tsvField(item.request.title) << '\t'
                    << tsvField(item.request.body) << '\n';
    }
    if (pending.empty()) context.err << "没有待发送的提醒\n";
    co_return 0;
}

// As the debug screen's "调度提醒(7天)": the periodic reminders from the stored profile, whether or
// not reminders are switched on in it.
QCoro::Task<int> scheduleFromProfile(CliContext& context) {
    AppCore& core = context.core;
    // The command line ran the start-up without scheduling; the profile is loaded.
    if (!core.initError().isEmpty()) {
        context.err << "tidelo: 无法读取用户档案：" << core.initError() << '\n';
        co_return 1;
    }
    const UserProfile profile = core.user().profile();
    co_await core.notifications().scheduleReminders(profile.wakeTime, profile.bedTime,
                                                    profile.reminderIntervalMin, profile.reminderStyle);
    const auto pending = co_await core.notifications().pending();
    context.out << "已调度7天提醒通知（" << pending.size() << " 条）\n"
                << "时间范围: " << profile.wakeTime << " ~ " << profile.bedTime << '\n'
                << "间隔: " << profile.reminderIntervalMin << "分钟\n"
                << "风格: " << profile.reminderStyle << '\n';
    co_return 0;
}

QCoro::Task<int> runReminders(CliContext& context) {
    QStringList args = context.args;
    if (args.isEmpty()) co_return co_await listReminders(context);
    const QString sub = args.takeFirst();
    cliargs::expectNoMore(args);
    if (sub == QLatin1String("list")) co_return co_await listReminders(context);
    if (sub == QLatin1String("schedule")) co_return co_await scheduleFromProfile(context);
    throw UsageError(QStringLiteral("未知的子命令：%1").arg(sub));
}

}  // namespace

CliCommand remindersCommand() {
    return {
        QStringLiteral("reminders"),
        QStringLiteral("reminders [schedule]"),
        QStringLiteral("列出待发送的提醒（编号、时间、重复、标题、内容，以制表符分隔）；"
                       "schedule：按用户档案调度未来7天的喝水提醒"),
        runReminders,
    };
}

}  // namespace tidelo
