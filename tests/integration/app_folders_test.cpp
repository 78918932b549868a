/*
 * Checks that the data folder of the old layout is carried over to separate data and state
 * folders, once and without overwriting data already in use. The first test calls
 * folders::moveLegacyFolder directly on small hand-made files, and its three calls build on each
 * other: each starts from what the one before left on disk. The second runs the real program
 * against a temporary home and looks at the reported total, the folders and the log.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/app_folders.h"
#include "tidelo_run.h"

using namespace tidelo;

namespace {

// Creates the parent folders first, because opening a QFile for writing does not. The ASSERT
// leaves only this helper: on failure the calling test is marked failed but runs on.
void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// A file that can't be opened reads as empty, so comparing with non-empty content also proves that
// the file exists.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(AppFolders, TheOldFolderMovesOnceAndNeverOverAnotherOnesData) {
    QTemporaryDir home;
    const QString legacy = home.filePath(QStringLiteral("data/Tidelo/Tidelo"));
    const QString data = home.filePath(QStringLiteral("data/tidelo"));
    const QString state = home.filePath(QStringLiteral("state/tidelo"));
    writeFile(legacy + QStringLiteral("/tidelo.db"), "store");
    writeFile(legacy + QStringLiteral("/backups/tidelo-2026-03-01.db"), "copy");
    writeFile(legacy + QStringLiteral("/tidelo.log"), "old log\n");
    writeFile(legacy + QStringLiteral("/window.ini"), "[window]\n");
    // An earlier start of this version made the folder (its lock) before any data was in it.
    QDir().mkpath(data);

    QString used;
    QStringList lines = folders::moveLegacyFolder(legacy, data, state, &used);
    EXPECT_EQ(used, data);
    EXPECT_EQ(readFile(data + QStringLiteral("/tidelo.db")), "store");
    EXPECT_EQ(readFile(data + QStringLiteral("/backups/tidelo-2026-03-01.db")), "copy");
    // The log and the window settings are split off into the state folder, while the store and its
    // backups go to the data folder.
    EXPECT_EQ(readFile(state + QStringLiteral("/tidelo.log")), "old log\n");
    EXPECT_EQ(readFile(state + QStringLiteral("/window.ini")), "[window]\n");
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/tidelo.log")));
    EXPECT_FALSE(QFileInfo::exists(legacy));
    // The emptied parent has to go too, not just the inner folder.
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("data/Tidelo"))));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().contains(QStringLiteral("moved the data folder"))) << lines.join(u'\n').toStdString();

    // Nothing left to move: nothing happens, nothing is logged.
    EXPECT_EQ(folders::moveLegacyFolder(legacy, data, state, &used), QStringList());
    EXPECT_EQ(readFile(data + QStringLiteral("/tidelo.db")), "store");

    // An old folder reappearing (a restored backup of the home folder) beside data in use is left
    // alone, and so is the data.
    writeFile(legacy + QStringLiteral("/tidelo.db"), "other store");
    lines = folders::moveLegacyFolder(legacy, data, state, &used);
    EXPECT_EQ(used, data);
    EXPECT_EQ(readFile(data + QStringLiteral("/tidelo.db")), "store");
    EXPECT_EQ(readFile(legacy + QStringLiteral("/tidelo.db")), "other store");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(QStringLiteral("left as it is")));
}

TEST(AppFolders, ADrinkInTheOldFolderIsThereAfterTheMoveWithALineInTheNewLog) {
    QTemporaryDir home;
    const QString dataHome = home.filePath(QStringLiteral("share"));
    const QString stateHome = home.filePath(QStringLiteral("state"));
    const test::CliRunOptions options{.environment = {{QStringLiteral("XDG_DATA_HOME"), dataHome},
                                              {QStringLiteral("XDG_STATE_HOME"), stateHome},
                                              {QStringLiteral("HOME"), home.path()}}};
    // A drink recorded by the old layout, in its folder.
    test::runTideloOk(dataHome + QStringLiteral("/Tidelo/Tidelo"), {QStringLiteral("drink"), QStringLiteral("321")});
    // Without a store in the old place the runs below would have nothing to move, so the test
    // stops here.
    ASSERT_TRUE(QFileInfo::exists(dataHome + QStringLiteral("/Tidelo/Tidelo/tidelo.db")));

    // The first run meets the old folder, the second the moved one; both must report 321, so the
    // drink is neither lost nor counted twice.
    for (int run = 0; run < 2; ++run) {
        const auto state = test::outputJson(test::runTideloOk(QString(), {QStringLiteral("state")}, options));
        EXPECT_EQ(state["todayMl"], 321) << "run " << run;
    }
    EXPECT_TRUE(QFileInfo::exists(dataHome + QStringLiteral("/tidelo/tidelo.db")));
    EXPECT_FALSE(QFileInfo::exists(dataHome + QStringLiteral("/Tidelo")));
    const QByteArray log = readFile(stateHome + QStringLiteral("/tidelo/tidelo.log"));
    // Exactly one line after two runs shows that the second did not move anything again.
    EXPECT_EQ(log.count("Folders: moved the data folder"), 1) << log.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dataHome + QStringLiteral("/tidelo/tidelo.log")));
}
