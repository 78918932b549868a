// `tidelo challenges [join ID]`: the plaza's drinking challenges with their progress, and joining
// one.

#include "app_core.h"
#include "cli/cli.h"
#include "features/community/providers/plaza_provider.h"

namespace tidelo {

namespace {

// Writes one line of five tab-separated fields. The second is the id that "join" takes; the fourth
// reads "3 / 7 天" for a progress of 3 in a 7-day challenge. The caller supplies the state text.
void printChallenge(QTextStream& out, const Challenge& c, const QString& state) {
    out << c.emoji << ' ' << c.title << '\t' << c.id << '\t' << state << '\t' << c.currentProgress << " / "
        << c.durationDays << " 天\t" << c.description << '\n';
}

// The group a challenge is found in decides its state label, and the groups print in a fixed
// order: joined, completed, then open to join.
void printAll(QTextStream& out, const PlazaProvider& plaza) {
    for (const Challenge& c : plaza.joinedChallenges()) printChallenge(out, c, QStringLiteral("进行中"));
    // Completed ones leave the screen; the command line still lists them.
    for (const Challenge& c : plaza.challenges())
        if (c.isJoined && c.isCompleted()) printChallenge(out, c, QStringLiteral("🎉 挑战完成！"));
    for (const Challenge& c : plaza.discoverChallenges()) printChallenge(out, c, QStringLiteral("发现挑战"));
}

QCoro::Task<int> runChallenges(CliContext& ctx) {
    QStringList args = ctx.args;
    // Stays empty for a plain listing, so its presence alone selects the join step below.
    std::optional<QString> joinId;
    // Only a leading "join" counts; other words stay in the list for expectNoMore.
    if (!args.isEmpty() && args.first() == QLatin1String("join")) {
        args.removeFirst();
        if (args.isEmpty()) throw UsageError(QStringLiteral("缺少挑战编号"));
        joinId = args.takeFirst();
    }
    cliargs::expectNoMore(args);

    PlazaProvider plaza(ctx.core.user(), ctx.core.prefs());
    co_await plaza.load();
    if (joinId) {
        bool known = false;
        // Searches the full list, so an id already joined or completed also passes and reaches
        // joinChallenge.
        for (const Challenge& c : plaza.challenges()) known = known || c.id == *joinId;
        if (!known) {
            ctx.err << "tidelo: 没有这个挑战：" << *joinId << '\n';
            co_return 1;
        }
        co_await plaza.joinChallenge(*joinId);
        ctx.out << "已参与挑战 " << *joinId << "（进度从下次刷新起按连续达标天数计算）\n";
    }
    // Runs after a join too, on the same plaza object.
    printAll(ctx.out, plaza);
    co_return 0;
}

}  // namespace

CliCommand challengesCommand() {
    return {
        QStringLiteral("challenges"),
        QStringLiteral("challenges [join ID]"),
        QStringLiteral("列出多喝水挑战（图标与名称、编号、状态、进度、规则，以制表符分隔）；join：参与一个挑战"),
        runChallenges,
        true,
        true,
    };
}

}  // namespace tidelo
