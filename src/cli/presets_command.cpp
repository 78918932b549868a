// `tidelo presets [list | add ICON NAME ML | remove N | reset]`: the quick-drink cups.

#include "app_core.h"
#include "cli/cli.h"
#include "utils/json.h"

namespace tidelo {

namespace {

// Lists and edits the cups held by the user provider. runPresets takes off --json, reads the
// action (list when none is given), checks its arguments, awaits the change and then calls
// printPresets. Every successful action therefore ends with the list as it stands after the
// change. Bad input throws before the provider is touched. Printed numbers start at 1 and are the
// ones remove accepts, while the provider counts from 0.
void printPresets(CliContext& ctx, bool json) {
    const auto presets = ctx.core.user().drinkPresets();
    if (json) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const auto& p : presets)
            array.push_back({{"icon", p.icon.toStdString()}, {"name", p.name.toStdString()}, {"ml", p.ml}});
        ctx.out << QString::fromStdString(array.dump(2)) << '\n';
        return;
    }
    // Text output says that the list is empty; JSON output is then an empty array.
    if (presets.isEmpty()) ctx.out << "（没有杯子）\n";
    for (int i = 0; i < presets.size(); ++i)
        ctx.out << QStringLiteral("%1. %2 %3 %4ml\n")
                       .arg(QString::number(i + 1), presets[i].icon, presets[i].name,
                            QString::number(presets[i].ml));
}

QCoro::Task<int> runPresets(CliContext& ctx) {
    // A copy, because taking flags and arguments off the list changes it.
    CliArgs args = ctx.args;
    const bool json = cliargs::takeFlag(args, QStringLiteral("--json"));
    const QString action = args.isEmpty() ? QStringLiteral("list") : args.takeFirst();
    UserProvider& user = ctx.core.user();

    if (action == QLatin1String("list")) {
        cliargs::expectNoMore(args);
    } else if (action == QLatin1String("add")) {
        // takeFirst needs a non-empty list, so all three arguments are confirmed before the first
        // is taken. A name with spaces has to arrive as one quoted argument.
        if (args.size() < 3) throw UsageError(QStringLiteral("add 需要 图标 名称 容量"));
        const QString icon = args.takeFirst().trimmed();
        const QString name = args.takeFirst().trimmed();
        const int ml = cliargs::parseInt(args.takeFirst().trimmed(), QStringLiteral("容量"));
        cliargs::expectNoMore(args);
        // The same rule as the cup editor: a name and a positive amount.
        if (icon.isEmpty() || name.isEmpty() || ml <= 0) throw UsageError(QStringLiteral("请填写名称和有效容量"));
        // A named value, not a temporary inside the co_await expression: g++ 12 destroys such
        // temporaries twice.
        const DrinkPreset preset{icon, name, ml};
        co_await user.addDrinkPreset(preset);
    } else if (action == QLatin1String("remove")) {
        if (args.isEmpty()) throw UsageError(QStringLiteral("remove 需要序号"));
        const int number = cliargs::parseInt(args.takeFirst(), QStringLiteral("序号"));
        cliargs::expectNoMore(args);
        const int count = int(user.drinkPresets().size());
        // With 3 cups, 1 to 3 pass and 4 is refused with both numbers in the message.
        if (number < 1 || number > count) throw UsageError(QStringLiteral("没有第 %1 个杯子（共 %2 个）").arg(number).arg(count));
        // Tested after the range, so with a single cup remove 5 reports a missing cup and remove 1
        // reports that one has to stay.
        if (count == 1) throw UsageError(QStringLiteral("至少保留一个杯子"));
        // Turns the printed number into an index: cup 1 is index 0.
        co_await user.removeDrinkPreset(number - 1);
    } else if (action == QLatin1String("reset")) {
        cliargs::expectNoMore(args);
        co_await user.resetDrinkPresets();
    } else {
        throw UsageError(QStringLiteral("未知操作：%1").arg(action));
    }
    printPresets(ctx, json);
    co_return 0;
}

}  // namespace

CliCommand presetsCommand() {
    return {
        QStringLiteral("presets"),
        QStringLiteral("presets [list | add ICON NAME ML | remove N | reset] [--json]"),
        QStringLiteral("列出、添加、删除（按列表序号）或恢复默认的快捷水杯"),
        runPresets,
        true,
    };
}

}  // namespace tidelo
