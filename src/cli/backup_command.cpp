// `tidelo backup [--list]` and `tidelo restore FILE`: copies of the store in the data folder's
// backups/ (the newest seven are kept), and one of them put back.

#include <QFileInfo>

#include "app_core.h"
#include "cli/cli.h"
#include "storage/store_backups.h"
#include "utils/json.h"

namespace tidelo {

namespace {

QCoro::Task<int> runBackup(CliContext& ctx) {
    CliArgs args = ctx.args;
    const bool list = cliargs::takeFlag(args, QStringLiteral("--list"));
    const bool json = cliargs::takeFlag(args, QStringLiteral("--json"));
    cliargs::expectNoMore(args);
    StoreBackups backups(ctx.core.database(), ctx.core.dataDir(), ctx.core.clock());
    // The pair is tested first because --json alone does not list: it makes a new backup and
    // prints its path. With no backups yet, the explicit array type makes this print [] rather
    // than null.
    if (list && json) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const QString& path : backups.list()) array.push_back(path.toStdString());
        ctx.out << QString::fromStdString(array.dump(2)) << "\n";
        co_return 0;
    }
    if (json) {
        const nlohmann::ordered_json answer = {{"path", backups.backupNow().toStdString()}};
        ctx.out << QString::fromStdString(answer.dump(2)) << "\n";
        co_return 0;
    }
    if (list) {
        for (const QString& path : backups.list()) ctx.out << path << "\n";
        co_return 0;
    }
    ctx.out << QStringLiteral("已备份到 %1\n").arg(backups.backupNow());
    co_return 0;
}

// The emptiness test must come before takeFirst, which needs an operand to remove. A relative FILE
// is resolved against the current directory, so the messages name the full path. restore returns
// the path of the copy made of the data it replaced, which is shown so that the step can be
// undone.
QCoro::Task<int> runRestore(CliContext& ctx) {
    CliArgs args = ctx.args;
    if (args.isEmpty()) throw UsageError(QStringLiteral("缺少要恢复的备份文件"));
    const QString file = QFileInfo(args.takeFirst()).absoluteFilePath();
    cliargs::expectNoMore(args);
    StoreBackups backups(ctx.core.database(), ctx.core.dataDir(), ctx.core.clock());
    const QString previous = backups.restore(file);
    ctx.out << QStringLiteral("已从 %1 恢复数据；恢复前的数据已备份到 %2\n").arg(file, previous);
    co_return 0;
}

}  // namespace

CliCommand backupCommand() {
    return {
        QStringLiteral("backup"),
        QStringLiteral("backup [--list] [--json]"),
        QStringLiteral("立即备份数据到数据目录的 backups/（保留最近 7 份）；--list 列出已有的备份"),
        runBackup,
    };
}

CliCommand restoreCommand() {
    return {
        QStringLiteral("restore"),
        QStringLiteral("restore FILE"),
        QStringLiteral("用备份文件替换当前数据（先检查文件可用，并把当前数据另存为一份备份）"),
        runRestore,
    };
}

}  // namespace tidelo
