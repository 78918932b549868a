/*
 * Runs the data export against a temporary store and folder, checking the suggested file name and
 * then each outcome of exportTo(). The outcome arrives as a signal, either succeeded or failed
 * with a text, and is read right after the call without waiting.
 */
#include "features/settings/data_controller.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "support/temp_core.h"

using namespace tidelo;

namespace {

// The settings page's export: the file offered first, and what a failure says.
TEST(DataController, ExportOffersTodaysFileAndSaysInChineseWhyAFileCannotBeWritten) {
    test::TempCore t;  // 2026-03-05
    DataController data(t.core->user(), t.core->prefs(), t.core->database(), t.core->clock(),
                        t.core->dataDir());
    EXPECT_TRUE(
        data.suggestedExportFile().toLocalFile().endsWith(QStringLiteral("/润汀记-饮水记录-2026-03-05.csv")));

    QSignalSpy ok(&data, &DataController::succeeded);
    QSignalSpy failed(&data, &DataController::failed);
    QTemporaryDir dir;
    const struct {
        QString file;
        QString failure;  // empty: written
    } cases[] = {
        {QString(), QStringLiteral("没有选择要导出的文件")},  // a dialog that handed back no file
        {dir.path(), QStringLiteral("没有选择要导出的文件")},
        {dir.filePath(QStringLiteral("missing/x.csv")),
         QStringLiteral("无法写入文件 %1：文件夹不存在").arg(dir.filePath(QStringLiteral("missing/x.csv")))},
        {dir.filePath(QStringLiteral("新的.csv")), QString()},
    };
    for (const auto& c : cases) {
        // The spies outlive the loop, so they are emptied to make each count belong to one case.
        ok.clear();
        failed.clear();
        // An empty path becomes an invalid QUrl, as from a cancelled dialog. The folder in the
        // next case is refused with the same text.
        data.exportTo(c.file.isEmpty() ? QUrl() : QUrl::fromLocalFile(c.file));
        if (c.failure.isEmpty()) {
            ASSERT_EQ(ok.count(), 1) << c.file.toStdString();
            EXPECT_TRUE(data.fileExists(QUrl::fromLocalFile(c.file)));
        } else {
            ASSERT_EQ(failed.count(), 1) << c.file.toStdString();
            EXPECT_EQ(failed.at(0).at(0).toString(), c.failure);
        }
    }
    EXPECT_FALSE(data.fileExists(QUrl::fromLocalFile(dir.filePath(QStringLiteral("other.csv")))));
}

}  // namespace
