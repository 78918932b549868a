// `tidelo export [--format csv|json] FILE` and `tidelo import FILE`: the day totals and drinks
// taken out of the store into a file, and brought back in (merged, never doubled).

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "app_core.h"
#include "cli/cli.h"
#include "state/intake_days.h"
#include "state/intake_transfer.h"
#include "utils/errors.h"

namespace tidelo {

namespace {

QCoro::Task<int> runExport(CliContext& ctx) {
    CliArgs args = ctx.args;
    const auto formatName = cliargs::takeOption(args, QStringLiteral("--format"));
    if (args.isEmpty()) throw UsageError(QStringLiteral("缺少导出文件名"));
    const QString file = args.takeFirst();
    cliargs::expectNoMore(args);
    intake_transfer::Format format = intake_transfer::Format::Csv;
    if (formatName) {
        if (*formatName == QLatin1String("json"))
            format = intake_transfer::Format::Json;
        else if (*formatName != QLatin1String("csv"))
            throw UsageError(QStringLiteral("--format 只能是 csv 或 json：%1").arg(*formatName));
    } else if (file.endsWith(QLatin1String(".json"), Qt::CaseInsensitive)) {
        format = intake_transfer::Format::Json;
    }

    const QList<IntakeDays::Day> days = IntakeDays(ctx.core.prefs(), ctx.core.clock()).all();
    qsizetype drinks = 0;
    for (const auto& day : days) drinks += day.drinks.size();
    const QByteArray data = intake_transfer::exportDays(days, format);
    const QFileInfo target(file);
    if (file == QLatin1String("-")) {
        // "-" is standard output: the data alone goes there, the summary to standard error.
        ctx.out.flush();
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly) || out.write(data) != data.size() || !out.flush())
            throw UserFacingError(QStringLiteral("无法写入标准输出：%1").arg(out.errorString()));
    } else if (target.exists() && !target.isFile()) {
        // A pipe or a device (/dev/stdout) cannot be replaced by a renamed copy: written in place.
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.flush())
            throw UserFacingError(QStringLiteral("无法写入文件 %1：%2").arg(file, out.errorString()));
    } else {
        // Written whole or not at all: an export cut short never replaces an earlier one.
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(data) < 0 || !out.commit())
            throw UserFacingError(QStringLiteral("无法写入文件 %1：%2").arg(file, out.errorString()));
    }
    const bool toStream = file == QLatin1String("-") || (target.exists() && !target.isFile());
    (toStream ? ctx.err : ctx.out) << QStringLiteral("已导出 %1 天的记录（%2 条逐条饮水）到 %3\n")
                                          .arg(days.size())
                                          .arg(drinks)
                                          .arg(file == QLatin1String("-") ? QStringLiteral("标准输出") : file);
    co_return 0;
}

QCoro::Task<int> runImport(CliContext& ctx) {
    CliArgs args = ctx.args;
    if (args.isEmpty()) throw UsageError(QStringLiteral("缺少要导入的文件名"));
    const QString file = args.takeFirst();
    cliargs::expectNoMore(args);
    const QByteArray content = intake_transfer::readImportFile(file);

    QList<std::pair<QDate, DrinkLog>> drinks;
    try {
        drinks = intake_transfer::parseFile(content, ctx.core.clock().today());
    } catch (const UserFacingError& e) {
        // The file is the bad input here: its errors, without the command's usage.
        ctx.err << "tidelo: " << e.message() << "\n";
        co_return 2;
    }
    UserProvider& user = ctx.core.user();
    const IntakeDays::MergeResult result =
        IntakeDays(ctx.core.prefs(), ctx.core.clock()).merge(drinks, user.dailyGoalMl());
    user.reloadFromStore();
    ctx.out
        << QStringLiteral("已导入 %1 条记录，跳过 %2 条已有的记录\n").arg(result.added).arg(result.skipped);
    co_return 0;
}

}  // namespace

CliCommand exportCommand() {
    return {
        QStringLiteral("export"),
        QStringLiteral("export [--format csv|json] FILE|-"),
        QStringLiteral("把每天的饮水总量和逐条记录导出到文件（默认 CSV；文件名以 .json 结尾时为 JSON；- 为标准输出）"),
        runExport,
        true,
    };
}

CliCommand importCommand() {
    return {
        QStringLiteral("import"),
        QStringLiteral("import FILE"),
        QStringLiteral(
            "从导出的 CSV 或 JSON 文件导入饮水记录（已有的记录不会重复导入；文件有错误时什么都不导入）"),
        runImport,
        true,
    };
}

}  // namespace tidelo
