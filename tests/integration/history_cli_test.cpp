// `tidelo export`, `import`, `backup` and `restore` run as the real binary.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "support/qt_printers.h"
#include "tidelo_run.h"
#include "support/text.h"

using tidelo::test::CliRun;
using tidelo::test::outputJson;
using tidelo::test::runTidelo;
using tidelo::test::runTideloOk;

namespace {


}  // namespace

// Two folders act as two installations: `from` records one drink on each of two days, and `to` has
// nothing but what the CSV brings. The fake time fixes which day counts as today, so the totals do
// not depend on when the test runs.
TEST(HistoryCli, AnExportedCsvImportedIntoAFreshFolderGivesTheSameTotalsOnce) {
    QTemporaryDir from, to, files;
    const QString morning = s("2026-03-05 08:00:00");
    runTideloOk(from.path(), {s("drink"), s("1800")}, {.fakeNow = s("2026-03-04 21:30:00")});
    // The comma in the description forces the CSV writer to quote the field and the reader to undo
    // it; unquoted, it would shift the icon into the wrong column.
    runTideloOk(from.path(), {s("drink"), s("300"), s("--desc"), s("茶, 热的"), s("--icon"), s("🍵")},
                {.fakeNow = morning});
    const QString csv = QDir(files.path()).filePath(s("记录.csv"));
    EXPECT_EQ(runTideloOk(from.path(), {s("export"), csv}, {.fakeNow = morning}).out,
              s("已导出 2 天的记录（2 条逐条饮水）到 %1\n").arg(csv));

    EXPECT_EQ(runTideloOk(to.path(), {s("import"), csv}, {.fakeNow = morning}).out,
              s("已导入 2 条记录，跳过 0 条已有的记录\n"));
    // The same file a second time must add nothing: both entries are recognised as present, so
    // repeating an import cannot double the totals.
    EXPECT_EQ(runTideloOk(to.path(), {s("import"), csv}, {.fakeNow = morning}).out,
              s("已导入 0 条记录，跳过 2 条已有的记录\n"));
    const auto before = outputJson(runTideloOk(from.path(), {s("state")}, {.fakeNow = morning}));
    const auto after = outputJson(runTideloOk(to.path(), {s("state")}, {.fakeNow = morning}));
    // 300, not 2100: the 1800 ml belong to 4 March and today is 5 March. An entry imported twice
    // would show up here as 600.
    EXPECT_EQ(after["todayMl"], 300);
    EXPECT_EQ(after["monthlyHits"], before["monthlyHits"]);
    EXPECT_EQ(after["logs"], before["logs"]);

    // JSON by name or by option; the same days either way.
    const QString json = QDir(files.path()).filePath(s("out.json"));
    runTideloOk(to.path(), {s("export"), json}, {.fakeNow = morning});
    // The .txt ending says nothing about JSON, so here the format can come from `--format` alone.
    const QString jsonByOption = QDir(files.path()).filePath(s("out.txt"));
    runTideloOk(to.path(), {s("export"), s("--format"), s("json"), jsonByOption}, {.fakeNow = morning});
    QFile a(json), b(jsonByOption);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray text = a.readAll();
    EXPECT_TRUE(text.startsWith("[\n  {\n    \"date\": \"2026-03-04\"")) << text.toStdString();
    EXPECT_EQ(text, b.readAll());
    // `runTidelo` hands back the exit code without requiring success, which a refused format name
    // needs.
    EXPECT_EQ(runTidelo(to.path(), {s("export"), s("--format"), s("xml"), json}).exitCode, 2);
}

TEST(HistoryCli, AFileWithABadLineIsRefusedWithItsLineNumber) {
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(s("bad.csv"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("date,time,ml,description,icon\n2026-03-01,08:00,200,喝水,💧\n2026-03-02,08:00,-5,喝水,💧\n");
    // Closing flushes the buffered text; the command is another process and sees just what has
    // reached the file.
    out.close();
    const CliRun r = runTidelo(dir.path(), {s("import"), file}, {.fakeNow = s("2026-03-05 09:00:00")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, s("tidelo: 导入失败：文件中有 1 处错误，未导入任何记录。\n第 3 行：饮水量“-5”应为 1 到 "
                       "9999 之间的整数\n"));
    const auto state =
        outputJson(runTideloOk(dir.path(), {s("state")}, {.fakeNow = s("2026-03-05 09:00:00")}));
    // The valid 200 ml row must have left no trace either: one bad line refuses the whole file.
    EXPECT_TRUE(state["monthlyHits"].empty());
}

TEST(HistoryCli, AFileLargerThanTheImportLimitIsRefusedUnread) {
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(s("huge.csv"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // A well-formed row, so size is the one reason left to refuse the file. A file with bad
    // content ends in exit code 2, this one in 1.
    const QByteArray row = "2026-03-01,08:00,200,喝水,💧\n";
    out.write("date,time,ml,description,icon\n");
    // Running while `written` is at most 8388608 makes the rows alone pass 8 MiB. At 33 bytes a
    // row in UTF-8 that takes 254201 rows, 8388633 bytes, with the header on top.
    for (qint64 written = 0; written <= (8 << 20); written += row.size()) out.write(row);
    out.close();
    const CliRun r = runTidelo(dir.path(), {s("import"), file}, {.fakeNow = s("2026-03-05 09:00:00")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, s("tidelo: 文件 %1 太大（超过 8 MB），无法导入\n").arg(file));
    const auto state =
        outputJson(runTideloOk(dir.path(), {s("state")}, {.fakeNow = s("2026-03-05 09:00:00")}));
    EXPECT_TRUE(state["monthlyHits"].empty());
}

TEST(HistoryCli, BackupsRotateAndRestoreBringsAnEarlierStoreBack) {
    QTemporaryDir dir;
    runTideloOk(dir.path(), {s("drink"), s("500")});
    const CliRun first = runTideloOk(dir.path(), {s("backup")});
    ASSERT_TRUE(first.out.startsWith(s("已备份到 "))) << first.out.toStdString();
    // The prefix checked above is five characters long, four Chinese ones and a space; what
    // follows is the path, and trimming drops the newline.
    const QString kept = first.out.mid(5).trimmed();
    EXPECT_TRUE(QFile::exists(kept));
    // Recorded after the backup, so the total tells the two states apart: 1200 with this drink,
    // 500 once the backup is restored.
    runTideloOk(dir.path(), {s("drink"), s("700")});
    EXPECT_EQ(outputJson(runTideloOk(dir.path(), {s("state")}))["todayMl"], 1200);

    const CliRun restored = runTideloOk(dir.path(), {s("restore"), kept});
    // Restoring saves the current data first and names that copy, so a restore adds a backup of
    // its own to the rotation.
    EXPECT_TRUE(restored.out.startsWith(s("已从 %1 恢复数据；恢复前的数据已备份到 ").arg(kept)))
        << restored.out.toStdString();
    EXPECT_EQ(outputJson(runTideloOk(dir.path(), {s("state")}))["todayMl"], 500);

    const QString garbage = QDir(dir.path()).filePath(s("garbage.db"));
    QFile g(garbage);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    // Long enough not to be refused merely as empty, but without any database structure.
    g.write(QByteArray(8192, 'x'));
    g.close();
    const CliRun refused = runTidelo(dir.path(), {s("restore"), garbage});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(s("不是可用的润汀记数据文件"))) << refused.err.toStdString();
    // Still 500: a refused file must leave the current data in place.
    EXPECT_EQ(outputJson(runTideloOk(dir.path(), {s("state")}))["todayMl"], 500);

    // With the first backup and the one made by the restore, these six bring the number made to at
    // least eight, one more than the seven that are kept. The first one, `kept`, is therefore the
    // one to go.
    for (int i = 0; i < 6; ++i) runTideloOk(dir.path(), {s("backup")});
    const QStringList listed =
        runTideloOk(dir.path(), {s("backup"), s("--list")}).out.split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(listed.size(), 7);
    EXPECT_FALSE(listed.contains(kept)) << "the oldest went first";
}
