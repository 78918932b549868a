// The data folder and the files the app writes into it are the user's alone, whatever the umask:
// the store holds health notes, the chat and the backend device id.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <string>

#include "storage/database.h"
#include "tidelo_run.h"

using namespace tidelo;

namespace {

// The permission bits in octal ("700"), or "missing".
std::string modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return "missing";
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a folder with
    // mode 02700 reads "2700" and does not pass for "700".
    return QString::number(st.st_mode & 07777, 8).toStdString();
}

// Call this after exactly one backup has been made in `dir`: it expects a single copy. The ASSERT
// on the count leaves only this helper, before first() is called on an empty list.
void expectPrivate(const QString& dir) {
    EXPECT_EQ(modeOf(dir), "700") << dir.toStdString();
    for (const char* name : {"tidelo.db", "tidelo.db-wal", "tidelo.db-shm", "tidelo.log"})
        EXPECT_EQ(modeOf(QDir(dir).filePath(QString::fromLatin1(name))), "600") << name;
    const QDir backups(QDir(dir).filePath(QStringLiteral("backups")));
    EXPECT_EQ(modeOf(backups.path()), "700");
    const QStringList copies = backups.entryList(QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(modeOf(backups.filePath(copies.first())), "600") << copies.first().toStdString();
}

}  // namespace

TEST(PrivateData, TheFolderAndItsFilesAreTheUsersOnlyNewOrLeftByAnEarlierVersion) {
    // What a typical session's umask would give everyone.
    const mode_t umaskBefore = ::umask(022);
    // The umask belongs to the whole process and child processes inherit it. The guard puts it
    // back even when an ASSERT below returns early.
    const auto restore = qScopeGuard([&] { ::umask(umaskBefore); });
    QTemporaryDir root;

    {
        SCOPED_TRACE("a new folder");
        const QString dir = QDir(root.path()).filePath(QStringLiteral("new/tidelo"));
        test::runTideloOk(dir, {QStringLiteral("drink"), QStringLiteral("250")});
        test::runTideloOk(dir, {QStringLiteral("backup")});
        expectPrivate(dir);
    }
    {
        SCOPED_TRACE("a folder an earlier version left readable");
        const QString dir = QDir(root.path()).filePath(QStringLiteral("old"));
        // The inner scope closes the store before the modes are changed. The loop below needs the
        // -wal and -shm files to be there still, as chmod on a missing file fails the ASSERT.
        ASSERT_TRUE(QDir().mkpath(dir));
        { Database db(QDir(dir).filePath(QStringLiteral("tidelo.db"))); }
        QFile log(QDir(dir).filePath(QStringLiteral("tidelo.log")));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.close();
        for (const char* name : {"tidelo.db", "tidelo.db-wal", "tidelo.db-shm", "tidelo.log"})
            ASSERT_EQ(
                ::chmod(QFile::encodeName(QDir(dir).filePath(QString::fromLatin1(name))).constData(), 0644),
                0)
                << name;
        // The wide modes are set by hand, so the starting point does not depend on what creating
        // the store did. The single `backup` run that follows has to tighten the folder and the
        // files already in it.
        ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
        test::runTideloOk(dir, {QStringLiteral("backup")});
        expectPrivate(dir);
    }
}
