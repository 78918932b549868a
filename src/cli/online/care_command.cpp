// `tidelo care MESSAGE --to NAME…`: nudges care contacts, as the community screen's group send
// does: a local record and a care notification per recipient, then the challenges' progress is
// brought up to date.

#include "app_core.h"
#include "cli/cli.h"
#include "cli/online/online_commands.h"
#include "features/community/providers/heart_provider.h"
#include "features/community/providers/plaza_provider.h"

namespace tidelo {

namespace {

QCoro::Task<int> runCare(CliContext& ctx) {
    // MESSAGE first; every word after a "--to" names a recipient ("--to" may repeat).
    CliArgs args = ctx.args;
    int firstTo = -1;
    for (const auto& option : args.options)
        if (option.name == QLatin1String("--to") && (firstTo < 0 || option.position < firstTo)) firstTo = option.position;
    QStringList names = cliargs::takeOptionAll(args, QStringLiteral("--to"));
    QString message;
    QStringList before;
    for (qsizetype i = 0; i < args.operands.size(); ++i) {
        if (firstTo >= 0 && args.operandPositions.at(i) > firstTo)
            names.append(args.operands.at(i));
        else
            before.append(args.operands.at(i));
    }
    args.operands = before;
    args.operandPositions.clear();
    if (!before.isEmpty()) message = before.takeFirst();
    if (!before.isEmpty()) throw UsageError(QStringLiteral("多余的参数：%1").arg(before.join(u' ')));
    cliargs::expectNoMore(CliArgs{args.options, {}, {}});
    message = message.trimmed();
    if (message.isEmpty()) throw UsageError(QStringLiteral("缺少提醒内容"));
    if (names.isEmpty()) throw UsageError(QStringLiteral("请先选择要提醒的人（--to 称呼或编号）"));

    AppCore& core = ctx.core;
    HeartProvider heart(core.prefs(), core.backendApi(), core.notifications(), core.clock());
    co_await heart.load();
    const QList<CareContact> contacts = heart.contacts();

    // A name picks every contact so named (or with that id); recipients go in the list's order.
    QList<CareContact> recipients;
    QStringList unknown;
    for (const QString& name : names) {
        bool found = false;
        for (const CareContact& c : contacts) found = found || c.name == name || c.id == name;
        if (!found) unknown.append(name);
    }
    if (!unknown.isEmpty()) {
        ctx.err << "tidelo: 没有这些关怀的人：" << unknown.join(QStringLiteral("、")) << '\n';
        co_return 1;
    }
    for (const CareContact& c : contacts)
        if (names.contains(c.name) || names.contains(c.id)) recipients.append(c);

    co_await heart.sendCare(message, recipients);
    // The screen refreshes its loaded plaza here; a fresh one is brought up to date by loading.
    PlazaProvider plaza(core.user(), core.prefs());
    co_await plaza.load();
    QStringList labels;
    for (const CareContact& c : recipients) labels.append(c.name);
    ctx.out << "已发送提醒：" << labels.join(QStringLiteral("、")) << '\n';
    co_return 0;
}

}  // namespace

QCoro::Task<int> runCareCommand(CliContext& ctx) {
    return runCare(ctx);
}

}  // namespace tidelo
