// `tidelo drink ML [--desc TEXT] [--icon EMOJI] [--json]`: records one drink and prints the day's
// total (with --json, the drink as well).

#include <cmath>

#include "app_core.h"
#include "cli/cli.h"
#include "models/drink_contract.h"
#include "utils/json.h"

namespace tidelo {

namespace {

QCoro::Task<int> runDrink(CliContext& ctx) {
    CliArgs args = ctx.args;
    const QString description = cliargs::takeOption(args, QStringLiteral("--desc")).value_or(QStringLiteral("喝水"));
    const QString icon = cliargs::takeOption(args, QStringLiteral("--icon")).value_or(QStringLiteral("💧"));
    const bool json = cliargs::takeFlag(args, QStringLiteral("--json"));
    if (args.isEmpty()) throw UsageError(QStringLiteral("缺少饮水量（毫升）"));
    const int ml = cliargs::parseInt(args.takeFirst(), QStringLiteral("饮水量"));
    if (const auto why = drinkcontract::amountError(ml, drinkcontract::kMinTypedMl))
        throw UsageError(QStringLiteral("%1：%2").arg(*why).arg(ml));
    if (const auto why = drinkcontract::textError(icon, description)) throw UsageError(*why);
    cliargs::expectNoMore(args);

    UserProvider& user = ctx.core.user();
    co_await user.addDrink(ml, description, icon);
    const long long percent = std::llround(user.progress() * 100);
    if (json) {
        nlohmann::ordered_json answer;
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
        QStringLiteral("drink ML [--desc TEXT] [--icon EMOJI] [--json]"),
        QStringLiteral("记录一次饮水（默认“喝水”“💧”），并显示今日总量"),
        runDrink,
        true,
    };
}

}  // namespace tidelo
