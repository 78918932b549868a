// `tidelo challenges [join ID]`: the plaza's drinking challenges with their progress, and joining
// one.

#include "app_core.h"
#include "cli/cli.h"
#include "cli/online/online_commands.h"
#include "features/community/providers/plaza_provider.h"
#include "utils/json.h"

namespace tidelo {

namespace {

// One tab-separated row: emoji and title share the first column, then id, state, progress and
// description. A challenge on day 3 of 7 shows its progress as "3 / 7 天".
void printChallenge(QTextStream& out, const Challenge& c, const QString& state) {
    out << c.emoji << ' ' << c.title << '\t' << c.id << '\t' << state << '\t' << c.currentProgress << " / "
        << c.durationDays << " 天\t" << c.description << '\n';
}

// Both formats go through the same three passes, so text and JSON list the challenges in the same
// order. Text rows are written at once, while JSON objects are collected and written after the
// last pass.
void printAll(QTextStream& out, const PlazaProvider& plaza, bool json) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    const auto print = [&](const Challenge& c, const QString& state) {
        if (!json) return printChallenge(out, c, state);
        array.push_back({{"id", c.id.toStdString()},
                         {"emoji", c.emoji.toStdString()},
                         {"title", c.title.toStdString()},
                         {"state", state.toStdString()},
                         {"progressDays", c.currentProgress},
                         {"durationDays", c.durationDays},
                         {"description", c.description.toStdString()}});
    };
    for (const Challenge& c : plaza.joinedChallenges()) print(c, QStringLiteral("进行中"));
    // Completed ones leave the screen; the command line still lists them.
    for (const Challenge& c : plaza.challenges())
        if (c.isJoined && c.isCompleted()) print(c, QStringLiteral("🎉 挑战完成！"));
    for (const Challenge& c : plaza.discoverChallenges()) print(c, QStringLiteral("发现挑战"));
    // With nothing to list this still writes "[]", so a reader of --json gets a valid array.
    if (json) out << QString::fromStdString(array.dump(2)) << '\n';
}

QCoro::Task<int> runChallenges(CliContext& ctx) {
    CliArgs args = ctx.args;
    const bool json = cliargs::takeFlag(args, QStringLiteral("--json"));
    std::optional<QString> joinId;
    if (!args.isEmpty() && args.first() == QLatin1String("join")) {
        args.removeFirst();
        if (args.isEmpty()) throw UsageError(QStringLiteral("缺少挑战编号"));
        joinId = args.takeFirst();
    }
    // Leftover arguments are checked before the plaza is loaded or a challenge joined.
    cliargs::expectNoMore(args);

    PlazaProvider plaza(ctx.core.user(), ctx.core.prefs());
    co_await plaza.load();
    if (joinId) {
        // The id has to match a loaded challenge exactly. An unknown one ends with status 1 before
        // joinChallenge runs, and nothing reaches standard output.
        bool known = false;
        for (const Challenge& c : plaza.challenges()) known = known || c.id == *joinId;
        if (!known) {
            ctx.err << "tidelo: 没有这个挑战：" << *joinId << '\n';
            co_return 1;
        }
        co_await plaza.joinChallenge(*joinId);
        // With --json the answer on standard output stays one JSON value.
        (json ? ctx.err : ctx.out) << "已参与挑战 " << *joinId << "（进度从下次刷新起按连续达标天数计算）\n";
    }
    // A join falls through to here, so the full list follows its confirmation, printed from the
    // same plaza object that did the joining.
    printAll(ctx.out, plaza, json);
    co_return 0;
}

}  // namespace

// Not a coroutine itself: it hands on the task of runChallenges, which keeps a reference to ctx,
// so ctx has to outlive that task.
QCoro::Task<int> runChallengesCommand(CliContext& ctx) {
    return runChallenges(ctx);
}

}  // namespace tidelo
