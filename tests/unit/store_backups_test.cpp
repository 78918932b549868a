// Backups of the store: the daily copy, the rotation to the newest seven, and restoring one
// (checked first, the replaced store kept, other open connections seeing the restored store).

#include "storage/store_backups.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/clock.h"
#include "storage/database.h"
#include "storage/preference_store.h"
#include "support/qt_printers.h"

using namespace tidelo;

namespace {

// A store in a temporary folder with its backups and a clock that moves only when told to,
// starting at 09:00 on 5 March 2026 in Shanghai.
struct Folder {
    Folder()
        : clock(QDateTime(QDate(2026, 3, 5), QTime(9, 0), QTimeZone("Asia/Shanghai")),
                QTimeZone("Asia/Shanghai")),
          db(path()),
          prefs(db),
          backups(db, dir.path(), clock) {}
    QString path() const { return QDir(dir.path()).filePath(QStringLiteral("tidelo.db")); }
    // File names without the folder, in the order of list(). The tests rely on that order being
    // oldest first.
    QStringList names() const {
        QStringList out;
        for (const QString& p : backups.list()) out.append(QFileInfo(p).fileName());
        return out;
    }

    // The order of the members matters: path() reads dir while db is being constructed, and prefs
    // and backups need db and clock. Destruction runs the other way, so the database is closed
    // before its folder is deleted.
    QTemporaryDir dir;
    FakeClock clock;
    Database db;
    PreferenceStore prefs;
    StoreBackups backups;
};

}  // namespace

// Nine daily backups are made, on 5 to 13 March. Keeping seven drops those of the 5th and 6th,
// which leaves the 7th to the 13th.
TEST(StoreBackups, OneADayAtMostAndTheNewestSevenKept) {
    Folder f;
    // Made by hand because a file of the user's has to lie in the folder before the first backup.
    QDir(f.backups.folder()).mkpath(QStringLiteral("."));
    QFile mine(QDir(f.backups.folder()).filePath(QStringLiteral("my-own-copy.db")));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.close();

    ASSERT_TRUE(f.backups.dailyBackup());
    // One hour on, 10:00 of the same date. This is also why the later names end in 100000.
    f.clock.advanceMs(3600'000);
    EXPECT_FALSE(f.backups.dailyBackup()) << "a second start on the same day";
    for (int day = 1; day <= 8; ++day) {
        f.clock.advanceDays(1);
        // A different value for each day shows later which moment a copy holds.
        f.prefs.setInt(QStringLiteral("day"), day);
        ASSERT_TRUE(f.backups.dailyBackup());
    }
    EXPECT_EQ(f.names(), (QStringList{
                             QStringLiteral("tidelo-2026-03-07-100000.db"),
                             QStringLiteral("tidelo-2026-03-08-100000.db"),
                             QStringLiteral("tidelo-2026-03-09-100000.db"),
                             QStringLiteral("tidelo-2026-03-10-100000.db"),
                             QStringLiteral("tidelo-2026-03-11-100000.db"),
                             QStringLiteral("tidelo-2026-03-12-100000.db"),
                             QStringLiteral("tidelo-2026-03-13-100000.db"),
                         }));
    EXPECT_TRUE(mine.exists()) << "only our own backups rotate";
    // Each copy is a complete store of its moment, in one file.
    EXPECT_FALSE(QFile::exists(f.backups.list().last() + QStringLiteral("-wal")));
    // Opened only after the check for a -wal file, because a connection to the copy may create one
    // itself.
    Database newest(f.backups.list().last());
    EXPECT_EQ(PreferenceStore(newest).getInt(QStringLiteral("day")), 8);
    // Two in the same second keep both.
    f.backups.backupNow();
    // The clock has not moved since the last daily backup, so the stamp is the same and a suffix
    // keeps the names apart. By character code "-" sorts before ".", so comparing whole file names
    // would put this newer copy ahead of the older one; list() must still give it last.
    EXPECT_EQ(f.names().last(), QStringLiteral("tidelo-2026-03-13-100000-2.db"));
}

// The backup holds "before" and the replaced store "after", so each read tells which of the two
// stores it came from.
TEST(StoreBackups, RestorePutsABackupBackAndKeepsTheReplacedStore) {
    Folder f;
    f.prefs.setString(QStringLiteral("today_ml"), QStringLiteral("before"));
    const QString backup = f.backups.backupNow();
    f.prefs.setString(QStringLiteral("today_ml"), QStringLiteral("after"));
    // The running app's connection stays open across the restore.
    Database app(f.path());
    PreferenceStore appPrefs(app);
    EXPECT_EQ(appPrefs.getString(QStringLiteral("today_ml")), QStringLiteral("after"));
    // Remembered before the restore, as only a changed version tells an open connection that
    // others have written.
    const qint64 seen = app.dataVersion();

    // A minute later the copy of the replaced store gets a stamp of its own, 090100 against 090000
    // for the backup.
    f.clock.advanceMs(60'000);
    // restore() returns the path of the copy it made of the replaced store.
    const QString previous = f.backups.restore(backup);
    EXPECT_EQ(f.prefs.getString(QStringLiteral("today_ml")), QStringLiteral("before"));
    EXPECT_NE(app.dataVersion(), seen) << "the app notices the restore like another commit";
    // Read through the connection opened before the restore, without reopening it.
    EXPECT_EQ(appPrefs.getString(QStringLiteral("today_ml")), QStringLiteral("before"));
    // The temporary database lives to the end of the full expression: open while the value is
    // read, closed right after.
    EXPECT_EQ(PreferenceStore(*std::make_unique<Database>(previous)).getString(QStringLiteral("today_ml")),
              QStringLiteral("after"));
    // The backup made at the start and the copy of the replaced store.
    EXPECT_EQ(f.backups.list().size(), 2);
    // The store keeps working after it.
    appPrefs.setInt(QStringLiteral("n"), 1);
    // Written through one connection and read through the other, so both still work on the same
    // store.
    EXPECT_EQ(f.prefs.getInt(QStringLiteral("n")), 1);
}

TEST(StoreBackups, RestoreRefusesAFileThatIsNotAGoodStoreAndChangesNothing) {
    Folder f;
    f.prefs.setString(QStringLiteral("k"), QStringLiteral("v"));
    // The one backup there may be at the end, and the source of the bytes for the cut and the
    // damaged file.
    const QString good = f.backups.backupNow();
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::ReadOnly));
    const QByteArray goodBytes = goodFile.readAll();

    // Returns the path for use in the case list. The file is closed when the lambda returns, so
    // its bytes are written out before restore() opens it.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        const QString path = QDir(f.dir.path()).filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    };
    // A real SQLite file of another program.
    const QString foreign = QDir(f.dir.path()).filePath(QStringLiteral("other.db"));
    {
        // A new Database comes with its tables, so dropping one leaves a sound SQLite file that is
        // not our store. The block closes it before it is offered for restoring.
        Database other(foreign);
        other.exec("DROP TABLE prefs");
    }
    // A backup whose pages were overwritten in the middle.
    QByteArray damaged = goodBytes;
    // The first 4096 bytes stay, and with them the SQLite header, so the file still looks like a
    // database and the damage shows only when its pages are checked.
    for (qsizetype i = 4096; i < damaged.size(); ++i) damaged[i] = char(0x5a);

    struct Case {
        QString file;
        const char* reason;
    };
    // The files are written while this list is built, before the first restore; missing.db is the
    // one that is never created.
    const std::vector<Case> cases = {
        {write(QStringLiteral("text.db"), QByteArray("这不是数据库").repeated(200)), ""},
        {write(QStringLiteral("cut.db"), goodBytes.left(goodBytes.size() / 2)), ""},
        {write(QStringLiteral("damaged.db"), damaged), "已损坏"},
        {foreign, "缺少润汀记的数据表"},
        {QDir(f.dir.path()).filePath(QStringLiteral("missing.db")), "文件不存在"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        try {
            f.backups.restore(c.file);
            ADD_FAILURE() << "restored";
        } catch (const StoreError& e) {
            EXPECT_TRUE(e.message().contains(c.file + QStringLiteral(" 不是可用的润汀记数据文件")))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.reason))) << e.message().toStdString();
        }
        // Checked after every refusal, so a change to the store is reported under the file that
        // caused it.
        EXPECT_EQ(f.prefs.getString(QStringLiteral("k")), QStringLiteral("v"));
        EXPECT_EQ(f.backups.list(), QStringList{good}) << "nothing backed up for a refused file";
        // Hidden files are listed too: a .restoring.db or a lock left behind by the refusal would
        // show up here.
        EXPECT_EQ(QDir(f.backups.folder()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QFileInfo(good).fileName()});
    }
}

// Three stages on one folder: a lock that is held protects the temporary files, a lock whose owner
// is gone does not, and a normal restore afterwards cleans up after itself.
TEST(StoreBackups, LeftoversOfAKilledBackupOrRestoreGoAtTheNextStartUnlessOneIsRunning) {
    Folder f;
    f.backups.backupNow();
    const QDir folder(f.backups.folder());
    // A half-written backup and the working files of a restore, with the side files SQLite keeps
    // next to a database.
    const QStringList leftovers{"tidelo-2026-03-05-085959.db.part", ".restoring.db", ".restoring.db-wal",
                                ".restoring.db-journal"};
    // The assertion needs a function returning void, and a failure leaves only this lambda.
    const auto plant = [&] {
        for (const QString& name : leftovers) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("half");
        }
        // Not ours to remove.
        QFile other(folder.filePath(QStringLiteral("notes.txt")));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    };
    const auto present = [&] {
        QStringList out;
        for (const QString& name : leftovers)
            if (folder.exists(name)) out.append(name);
        return out;
    };
    plant();

    // Another process is in the middle of a backup: its temporary files stay.
    {
        // tryLock(0) takes the lock at once or fails. The lock is given up at the end of the
        // block.
        QLockFile running(folder.filePath(QStringLiteral(".busy.lock")));
        ASSERT_TRUE(running.tryLock(0));
        // A new object on the same store and folder stands for another start of the app.
        StoreBackups(f.db, f.dir.path(), f.clock).removeLeftovers();
        EXPECT_EQ(present(), leftovers);
    }
    // A start with nothing running removes them, and only them; the lock of a killed process
    // (its owner gone) does not stand in the way.
    {
        // Laid out as QLockFile writes it, with the process id on the first line and the
        // application name on the second. The id is larger than any Linux gives out, so the owner
        // counts as gone.
        QFile stale(folder.filePath(QStringLiteral(".busy.lock")));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("999999999\ntidelo\n\n");
    }
    StoreBackups(f.db, f.dir.path(), f.clock).removeLeftovers();
    EXPECT_EQ(present(), QStringList());
    EXPECT_TRUE(folder.exists(QStringLiteral("notes.txt")));
    // The finished backup from the beginning is still listed.
    EXPECT_EQ(f.names().size(), 1);

    // A backup and a restore still work with the lock in place, and leave nothing behind.
    const QString backup = f.backups.list().constFirst();
    // Restoring first keeps the store it replaces, which makes two backups: the original and that
    // copy.
    f.backups.restore(backup);
    EXPECT_EQ(present(), QStringList());
    EXPECT_EQ(f.names().size(), 2);
}
