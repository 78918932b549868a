// `tidelo drink ML [--desc TEXT] [--icon EMOJI] [--json]` and `tidelo drink --cup N`: records one
// drink (an amount, or the N-th quick cup as a tap on it does) and prints the day's total (with
// --json, the drink as well). The desktop entry's "喝一杯" runs `tidelo drink --cup 1`.

#include <cmath>

#include "app_core.h"
#include "cli/cli.h"
#include "models/drink_contract.h"
#include "utils/json.h"

namespace tidelo {

namespace {

// Settles the amount, description and icon of one drink, checks them, records it through the user
// provider and prints today's total. The amount comes from the N-th quick cup or from the first
// operand, and both ways meet at the same checks, so a cup's stored values are held to the same
// limits as typed ones. Nothing is recorded until all arguments have passed.
QCoro::Task<int> runDrink(CliContext& ctx) {
    CliArgs args = ctx.args;
    std::optional<QString> description = cliargs::takeOption(args, QStringLiteral("--desc"));
    std::optional<QString> icon = cliargs::takeOption(args, QStringLiteral("--icon"));
    const std::optional<QString> cupText = cliargs::takeOption(args, QStringLiteral("--cup"));
    const bool json = cliargs::takeFlag(args, QStringLiteral("--json"));
    UserProvider& user = ctx.core.user();
    int ml = 0;
    if (cupText) {
        const int number = cliargs::parseInt(*cupText, QStringLiteral("杯子序号"));
        const QList<DrinkPreset> cups = user.drinkPresets();
        // Cups are numbered from 1, so with three cups 1 to 3 pass and become indexes 0 to 2. With
        // no cups each number is refused.
        if (number < 1 || number > cups.size())
            throw UsageError(QStringLiteral("没有第 %1 个杯子（共 %2 个）").arg(number).arg(cups.size()));
        const DrinkPreset& cup = cups.at(number - 1);
        ml = cup.ml;
        // The cup fills in what was not given, so `--cup 1 --desc TEXT` keeps the typed text and
        // takes the icon from the cup.
        if (!description) description = cup.name;
        if (!icon) icon = cup.icon;
    } else {
        if (args.isEmpty()) throw UsageError(QStringLiteral("缺少饮水量（毫升）"));
        ml = cliargs::parseInt(args.takeFirst(), QStringLiteral("饮水量"));
    }
    if (const auto why = drinkcontract::amountError(ml, drinkcontract::kMinTypedMl))
        throw UsageError(QStringLiteral("%1：%2").arg(*why).arg(ml));
    if (const auto why = drinkcontract::textError(icon.value_or(QStringLiteral("💧")), description.value_or(QStringLiteral("喝水"))))
        throw UsageError(*why);
    // With --cup no operand is consumed above, so an amount typed beside it is still there and is
    // refused here.
    cliargs::expectNoMore(args);

    // The totals below are read from the same provider, so they must wait until the drink has been
    // added.
    co_await user.addDrink(ml, description.value_or(QStringLiteral("喝水")), icon.value_or(QStringLiteral("💧")));
    // Rounded to the nearest whole percent: a progress of 0.756 shows as 76.
    const long long percent = std::llround(user.progress() * 100);
    if (json) {
        nlohmann::ordered_json answer;
        // The newest log entry stands for the drink just added; an empty list gives an object
        // holding just the date, since last() needs at least one element.
        nlohmann::ordered_json drink = user.logs().isEmpty() ? nlohmann::ordered_json::object() : user.logs().last().toMap();
        drink["date"] = user.date().toStdString();
        answer["drink"] = std::move(drink);
        answer["todayMl"] = user.todayMl();
        answer["dailyGoalMl"] = user.dailyGoalMl();
        answer["percent"] = percent;
        ctx.out << QString::fromStdString(answer.dump(2)) << '\n';
        co_return 0;
    }
    ctx.out << QStringLiteral("今日已喝 %1ml / %2ml（%3%）\n").arg(user.todayMl()).arg(user.dailyGoalMl()).arg(percent);
    co_return 0;
}

}  // namespace

CliCommand drinkCommand() {
    return {
        QStringLiteral("drink"),
        QStringLiteral("drink ML [--desc TEXT] [--icon EMOJI] [--json] | drink --cup N [--json]"),
        QStringLiteral("记录一次饮水（默认“喝水”“💧”；--cup N：第 N 个快捷水杯），并显示今日总量"),
        runDrink,
        true,
    };
}

}  // namespace tidelo
