// `tidelo day DATE [add ML | edit N ML | remove N] [--time HH:mm] [--desc TEXT] [--icon EMOJI]`:
// one day's drinks, and a drink added to, changed on or removed from a day of the last 30.

#include <QTime>

#include "app_core.h"
#include "cli/cli.h"
#include "models/drink_contract.h"
#include "state/intake_days.h"
#include "state/intake_store.h"
#include "utils/json.h"

namespace tidelo {

namespace {

// Shows one day's drinks or changes one of them, then shows the day again. runDay takes the
// options and the date first, and the next word picks the action; with no such word it prints and
// stops. Amounts and positions go through parseMl and parseIndex before IntakeDays writes
// anything, so a bad argument leaves the day as it was. IntakeDays and the user provider both
// stand on the core's data, which is why the provider is reloaded after a change and before the
// streak is read.
int parseMl(const QString& text) {
    const int ml = cliargs::parseInt(text, QStringLiteral("饮水量"));
    if (const auto why = drinkcontract::amountError(ml, drinkcontract::kMinTypedMl))
        throw UsageError(QStringLiteral("%1：%2").arg(*why).arg(ml));
    return ml;
}

using cliargs::parseTime;

// People count from 1 and the list from 0: "1" becomes 0. No range is checked here, so "0" becomes
// -1 and goes on to the caller like that.
int parseIndex(const QString& text) {
    return cliargs::parseInt(text, QStringLiteral("序号")) - 1;
}

// ordered_json keeps the keys in the order they are assigned below, so the output reads the same
// on each run.
nlohmann::ordered_json dayJson(const IntakeDays::Day& day, int goalMl) {
    nlohmann::ordered_json drinks = nlohmann::ordered_json::array();
    for (const DrinkLog& d : day.drinks) drinks.push_back(d.toMap());
    nlohmann::ordered_json answer;
    answer["date"] = IntakeStore::formatDate(day.date).toStdString();
    answer["totalMl"] = day.totalMl;
    answer["dailyGoalMl"] = goalMl;
    // Meeting the goal exactly counts: 2000 of 2000 is reached. printDay uses the same comparison,
    // and the two must agree.
    answer["reached"] = day.totalMl >= goalMl;
    answer["drinks"] = std::move(drinks);
    // What the day's total holds beyond its listed drinks (days from before drinks were kept).
    answer["unitemizedMl"] = std::max(0, day.unitemizedMl());
    return answer;
}

void printDay(QTextStream& out, const IntakeDays::Day& day, int goalMl) {
    out << QStringLiteral("%1 共 %2ml / %3ml%4\n")
               .arg(IntakeStore::formatDate(day.date))
               .arg(day.totalMl)
               .arg(goalMl)
               .arg(day.totalMl >= goalMl ? QStringLiteral("（达标）") : QString());
    for (qsizetype i = 0; i < day.drinks.size(); ++i) {
        const DrinkLog& d = day.drinks.at(i);
        // The number in the first column is the N that edit and remove take. Icon and description
        // are free text, so they pass through tsvField to keep the row at five columns.
        out << i + 1 << '\t' << d.time << '\t' << d.ml << "ml\t" << tsvField(d.icon) << '\t'
            << tsvField(d.description) << "\n";
    }
    // A total of 1500 with 500 listed gives a row of 1000ml. Its dashes stand where number and
    // time would be, since there is no entry to edit or remove.
    if (const int rest = day.unitemizedMl(); rest > 0)
        out << QStringLiteral("-\t-\t%1ml\t\t当日合计（无逐条记录）\n").arg(rest);
}

QCoro::Task<int> runDay(CliContext& ctx) {
    CliArgs args = ctx.args;
    const auto timeText = cliargs::takeOption(args, QStringLiteral("--time"));
    const auto description = cliargs::takeOption(args, QStringLiteral("--desc"));
    const auto icon = cliargs::takeOption(args, QStringLiteral("--icon"));
    const bool json = cliargs::takeFlag(args, QStringLiteral("--json"));
    if (args.isEmpty()) throw UsageError(QStringLiteral("缺少日期"));
    // The day is counted from the core's clock, so "today" here and the days IntakeDays works with
    // come from the same source.
    const QDate date = cliargs::parseDate(args.takeFirst(), ctx.core.clock().today());
    const QString action = args.isEmpty() ? QString() : args.takeFirst();

    AppCore& core = ctx.core;
    UserProvider& user = core.user();
    IntakeDays days(core.prefs(), core.clock());
    // This is the user's present goal, and it is applied to whichever day is named, past ones
    // included.
    const int goal = user.dailyGoalMl();
    if (action.isEmpty()) {
        cliargs::expectNoMore(args);
        if (json)
            ctx.out << QString::fromStdString(dayJson(days.day(date), goal).dump(2)) << '\n';
        else
            printDay(ctx.out, days.day(date), goal);
        co_return 0;
    }
    if (action == QLatin1String("add")) {
        if (args.isEmpty()) throw UsageError(QStringLiteral("缺少饮水量（毫升）"));
        DrinkLog drink;
        drink.ml = parseMl(args.takeFirst());
        cliargs::expectNoMore(args);
        // Without --time the drink is put at noon, because a day in the past has no current time
        // to take.
        const QTime time = timeText ? parseTime(*timeText) : QTime(12, 0);
        drink.time = time.toString(QStringLiteral("HH:mm"));
        drink.description = description.value_or(QStringLiteral("喝水"));
        drink.icon = icon.value_or(QStringLiteral("💧"));
        // Recorded with its entry in the outbox, at the time it was drunk; the outbox then goes
        // like any other drink's.
        days.addDrink(date, drink, goal);
        core.sendOutbox();
    } else if (action == QLatin1String("edit")) {
        // Both words are checked for at once, so neither takeFirst below can meet an empty list.
        if (args.size() < 2) throw UsageError(QStringLiteral("需要序号和饮水量"));
        const int index = parseIndex(args.takeFirst());
        const int ml = parseMl(args.takeFirst());
        cliargs::expectNoMore(args);
        // value() gives a default-constructed drink for an index outside the list, where at()
        // would assert. The index itself is passed on unchanged to replaceDrink.
        DrinkLog drink = days.day(date).drinks.value(index);
        drink.ml = ml;
        // Only the given options replace fields; the others keep what the entry had. The time is
        // rewritten in two-digit form, so "9:15" is stored as "09:15".
        if (timeText) drink.time = parseTime(*timeText).toString(QStringLiteral("HH:mm"));
        if (description) drink.description = *description;
        if (icon) drink.icon = *icon;
        days.replaceDrink(date, index, drink, goal);
    } else if (action == QLatin1String("remove")) {
        if (args.isEmpty()) throw UsageError(QStringLiteral("缺少序号"));
        const int index = parseIndex(args.takeFirst());
        cliargs::expectNoMore(args);
        days.removeDrink(date, index, goal);
    } else {
        throw UsageError(QStringLiteral("未知操作：%1（可用 add、edit、remove）").arg(action));
    }
    // The change went through IntakeDays, not through the provider, so without this the streak
    // printed below could be the one from before it.
    user.reloadFromStore();
    if (json) {
        nlohmann::ordered_json answer = dayJson(days.day(date), goal);
        answer["streakDays"] = user.streakDays();
        ctx.out << QString::fromStdString(answer.dump(2)) << '\n';
        co_return 0;
    }
    printDay(ctx.out, days.day(date), goal);
    ctx.out << QStringLiteral("连续达标 %1 天\n").arg(user.streakDays());
    co_return 0;
}

}  // namespace

// The last value sets needsState: the command does not run on a state that could not be read.
CliCommand dayCommand() {
    return {
        QStringLiteral("day"),
        QStringLiteral(
            "day DATE [add ML | edit N ML | remove N] [--time H:mm] [--desc TEXT] [--icon EMOJI] [--json]"),
        QStringLiteral("显示某天的饮水记录；可在最近 30 "
                       "天内补记、修改或删除一条（补记的饮水会上传，修改和删除只改本机）"),
        runDay,
        true,
    };
}

}  // namespace tidelo
