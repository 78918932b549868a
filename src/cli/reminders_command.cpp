// `tidelo reminders`: the pending notification schedule; `tidelo reminders schedule`: lays out the
// periodic reminders from the profile, as the debug screen's "调度提醒(7天)" does;
// `tidelo reminders status [--json]`: whether reminders come now, and if not, why.
#include "app_core.h"
#include "cli/cli.h"
#include "models/json_fields.h"
#include "models/user_profile.h"
#include "services/notification_service.h"
#include "services/reminder_actions.h"
#include "services/reminder_hold.h"
#include "utils/json.h"

namespace tidelo {

namespace {

// Shows the pending notifications, schedules new ones from the profile, or tells whether reminders
// come now. runReminders reads the arguments and awaits one coroutine for the chosen subcommand,
// whose result becomes its own. Listing and status read pending() without scheduling; scheduling
// calls scheduleReminders first and then reads pending() for the count. Status combines the
// profile's switch, the state the running app left in the preferences and the tray's pause, and
// picks one headline from them in a fixed order.
QCoro::Task<int> listReminders(CliContext& context, bool json) {
    NotificationService& service = context.core.notifications();
    const std::vector<PendingNotification> pending = co_await service.pending();
    if (json) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const auto& item : pending)
            array.push_back({{"id", item.request.id},
                             {"next", item.nextFire.toString(Qt::ISODate).toStdString()},
                             {"repeat", repeatName(item.request.repeat).toStdString()},
                             {"title", item.request.title.toStdString()},
                             {"body", item.request.body.toStdString()}});
        context.out << QString::fromStdString(array.dump(2)) << '\n';
        co_return 0;
    }
    for (const auto& item : pending) {
        // One row per notification with tabs between columns. Title and body are free text, so
        // they go through tsvField: a tab or line break inside them would shift the columns or
        // split the row.
        context.out << item.request.id << '\t' << item.nextFire.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                    << '\t' << repeatName(item.request.repeat) << '\t' << tsvField(item.request.title) << '\t'
                    << tsvField(item.request.body) << '\n';
    }
    // Goes to the error stream, so a script reading the rows gets empty output rather than a
    // sentence to parse.
    if (pending.empty()) context.err << "没有待发送的提醒\n";
    co_return 0;
}

// As the debug screen's "调度提醒(7天)": the periodic reminders from the stored profile, whether or
// not reminders are switched on in it.
QCoro::Task<int> scheduleFromProfile(CliContext& context) {
    AppCore& core = context.core;
    // The command line ran the start-up without scheduling; the profile is loaded.
    if (!core.initError().isEmpty()) {
        // Stops before scheduling, since the times and interval used below come from the profile
        // that could not be read.
        context.err << "tidelo: 无法读取用户档案：" << core.initError() << '\n';
        co_return 1;
    }
    // A copy, so the values printed at the end are the ones that were scheduled, whatever happens
    // to the provider's profile during the awaits.
    const UserProfile profile = core.user().profile();
    co_await core.notifications().scheduleReminders(profile.wakeTime, profile.bedTime,
                                                    profile.reminderIntervalMin, profile.reminderStyle);
    // Counts the whole pending list, without the isReminder filter that showStatus applies.
    const auto pending = co_await core.notifications().pending();
    context.out << "已调度7天提醒通知（" << pending.size() << " 条）\n"
                << "时间范围: " << profile.wakeTime << " ~ " << profile.bedTime << '\n'
                << "间隔: " << profile.reminderIntervalMin << "分钟\n"
                << "风格: " << profile.reminderStyle << '\n';
    co_return 0;
}

// Each reason the running app holds reminders for, in the tray's words.
QStringList reasonTexts(PauseReasons reasons) {
    // The texts follow the order of the list below. A new PauseReason has to be added to it too,
    // or it would be left out of the printed reasons.
    QStringList texts;
    for (const PauseReason reason : {PauseReason::locked, PauseReason::asleep, PauseReason::fullScreen,
                                     PauseReason::doNotDisturb, PauseReason::idle}) {
        if (!reasons.testFlag(reason)) continue;
        texts << (reason == PauseReason::asleep ? QStringLiteral("睡眠中")
                                                : ReminderHold::reasonText(reason));
    }
    return texts;
}

// The state as the tray shows it: the running app's reasons (it keeps them in the store), the
// tray's pause, the next reminder and how many are held.
QCoro::Task<int> showStatus(CliContext& context, bool json) {
    AppCore& core = context.core;
    // Taken in the notification service's time zone, which next is converted to as well, so the
    // times shown can be compared with each other.
    const QDateTime now = core.clock().now().toTimeZone(core.notifications().timeZone());
    const std::optional<ReminderHold::Status> app = ReminderHold::readStatus(core.prefs());
    const QDateTime paused = ReminderActions::pausedUntil(core.prefs(), now);
    const bool enabled = core.user().profile().notificationsEnabled;
    QDateTime next;
    // The first item that passes both tests is taken as the next reminder, so this relies on
    // pending() returning items in firing order.
    for (const PendingNotification& item : co_await core.notifications().pending()) {
        if (!ReminderActions::isReminder(item.request.id)) continue;
        // Reminders inside the pause are passed over. With a pause until 14:00, one at 13:30 is
        // skipped and one at exactly 14:00 counts as next.
        if (paused.isValid() && item.nextFire < paused) continue;
        next = item.nextFire.toTimeZone(now.timeZone());
        break;
    }
    // Without a stored app status the reasons are empty and the held count is 0, so the output
    // below needs no separate case for it.
    const PauseReasons reasons = app ? app->reasons : PauseReasons();
    const int held = app ? app->held : 0;
    QString state;
    QString line;
    // The first match gives the headline, so the order is a ranking. With reminders switched on,
    // the app absent and a pause until 14:00, the state is not_running, although paused_until
    // still carries the time.
    if (!enabled) {
        state = QStringLiteral("off");
        line = QStringLiteral("提醒已关闭");
    } else if (!app) {
        state = QStringLiteral("not_running");
        line = QStringLiteral("润汀记未在运行，提醒不会送达");
    } else if (paused.isValid()) {
        state = QStringLiteral("paused");
        line = QStringLiteral("提醒已暂停至 %1").arg(paused.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    } else if (reasons) {
        state = QStringLiteral("held");
        line = QStringLiteral("提醒已暂停：") + ReminderHold::reasonText(reasons);
    } else {
        state = QStringLiteral("active");
        line = QStringLiteral("提醒正常");
    }
    if (json) {
        ordered_json out;
        out["state"] = state.toStdString();
        ordered_json names = ordered_json::array();
        // Filled from the app's status whatever the state is, so reasons can appear beside "off"
        // or "paused" as well as "held".
        for (const QString& name : pauseReasonNames(reasons)) names.push_back(name.toStdString());
        out["reasons"] = names;
        out["message"] = line.toStdString();
        // null when no reminder passed the loop above, so the key is present in every answer.
        out["next"] =
            next.isValid() ? ordered_json(next.toString(Qt::ISODate).toStdString()) : ordered_json(nullptr);
        out["held"] = held;
        out["paused_until"] = paused.isValid() ? ordered_json(paused.toString(Qt::ISODate).toStdString())
                                               : ordered_json(nullptr);
        out["idle_detected"] = app ? app->detectsIdle : false;
        ordered_json offered = ordered_json::array();
        if (app)
            for (const QString& piece : app->offered) offered.push_back(piece.toStdString());
        out["desktop"] = offered;
        context.out << QString::fromStdString(out.dump(2)) << '\n';
        co_return 0;
    }
    context.out << "状态：" << line << '\n';
    // Lists each reason separately, while the headline passes the combined set to reasonText. It
    // is also printed when another state outranks "held".
    if (reasons) context.out << "原因：" << reasonTexts(reasons).join(QStringLiteral("、")) << '\n';
    context.out << "下次提醒："
                << (next.isValid() ? next.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                   : QStringLiteral("没有待发送的提醒"))
                << '\n';
    context.out << "已暂存：" << held << " 条\n";
    co_return 0;
}

QCoro::Task<int> runReminders(CliContext& context) {
    CliArgs args = context.args;
    // Taken off before the subcommand is read, so reminders --json still means list.
    const bool json = cliargs::takeFlag(args, QStringLiteral("--json"));
    const QString sub = args.isEmpty() ? QStringLiteral("list") : args.takeFirst();
    cliargs::expectNoMore(args);
    if (sub == QLatin1String("status")) co_return co_await showStatus(context, json);
    if (sub == QLatin1String("list")) co_return co_await listReminders(context, json);
    // status and list have returned by now, so a --json that is still set is refused rather than
    // silently ignored.
    if (json) throw UsageError(QStringLiteral("schedule 不接受 --json"));
    if (sub == QLatin1String("schedule")) co_return co_await scheduleFromProfile(context);
    throw UsageError(QStringLiteral("未知的子命令：%1").arg(sub));
}

}  // namespace

// The usage and summary are written by hand, so a subcommand added to runReminders has to be added
// here too.
CliCommand remindersCommand() {
    return {
        QStringLiteral("reminders"),
        QStringLiteral("reminders [list | schedule | status] [--json]"),
        QStringLiteral("列出待发送的提醒（编号、时间、重复、标题、内容，以制表符分隔）；"
                       "schedule：按用户档案调度未来7天的喝水提醒；"
                       "status：提醒是否暂停及原因、下次提醒、暂存条数"),
        runReminders,
    };
}

}  // namespace tidelo
