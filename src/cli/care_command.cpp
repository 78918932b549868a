// `tidelo care MESSAGE --to NAME…`: nudges care contacts, as the community screen's group send
// does: a local record and a care notification per recipient, then the challenges' progress is
// brought up to date.

#include "app_core.h"
#include "cli/cli.h"
#include "features/community/providers/heart_provider.h"
#include "features/community/providers/plaza_provider.h"

namespace tidelo {

namespace {

QCoro::Task<int> runCare(CliContext& ctx) {
    // MESSAGE first; every word after a "--to" names a recipient ("--to" may repeat).
    QString message;
    QStringList names;
    bool inTo = false;
    for (const QString& arg : ctx.args) {
        if (arg == QLatin1String("--to")) {
            inTo = true;
        } else if (inTo) {
            names.append(arg);
        } else if (message.isNull()) {
            message = arg;
        } else {
            throw UsageError(QStringLiteral("多余的参数：%1").arg(arg));
        }
    }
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

CliCommand careCommand() {
    return {
        QStringLiteral("care"),
        QStringLiteral("care MESSAGE --to NAME..."),
        QStringLiteral("给关怀的人发送喝水提醒（按称呼或编号，可列多个），本机记录并弹出通知；连着自建服务器时对方的应用也会收到"),
        runCare,
        true,
        true,
    };
}

}  // namespace tidelo
