#include "storage/store_backups.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <algorithm>

#include "platform/clock.h"
#include "storage/database.h"
#include "utils/log.h"
#include "utils/owner_only.h"

namespace tidelo {

namespace {

const QString kPrefix = QStringLiteral("tidelo-");

// One SQLite connection of our own, closed with its scope. The backups work on connections of
// their own to the store's file: SQLite keeps them consistent with every other connection, the
// app's and other processes' alike.
struct Connection {
    explicit Connection(const QString& path, int flags) {
        rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
        if (db) sqlite3_busy_timeout(db, 5000);
    }
    ~Connection() { sqlite3_close(db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    QString error() const {
        return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    }

    sqlite3* db = nullptr;
    int rc = SQLITE_OK;
};

// Runs a whole online backup from one connection into another. The source is read as one
// snapshot; a destination locked by another writer is waited for (its busy handler runs first,
// this loop covers the rest).
int copyAll(sqlite3* to, sqlite3* from) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) return sqlite3_errcode(to);
    int rc = SQLITE_OK;
    for (int attempt = 0; attempt < 100; ++attempt) {
        rc = sqlite3_backup_step(backup, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
        sqlite3_sleep(100);
    }
    const int finish = sqlite3_backup_finish(backup);
    return rc == SQLITE_DONE ? finish : rc;
}

// Refuses (StoreError naming `shown`) a file that is not a readable store of this app: not a
// database, damaged, without our tables, or of a newer schema.
void verifyStoreFile(const QString& file, const QString& shown) {
    const auto refuse = [&](const QString& why) {
        return StoreError(QStringLiteral("%1 不是可用的润汀记数据文件：%2").arg(shown, why));
    };
    const auto failure = [&](int code) {
        const QString why = QString::fromUtf8(sqlite3_errstr(code));
        const int primary = code & 0xff;
        if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
            return refuse(QStringLiteral("文件已损坏或不是数据库（%1）").arg(why));
        return refuse(why);
    };
    Connection c(file, SQLITE_OPEN_READONLY);
    if (c.rc != SQLITE_OK) throw failure(c.rc);
    // Every answer row of one query.
    const auto rows = [&](const char* sql) {
        QStringList out;
        sqlite3_stmt* stmt = nullptr;
        if (const int prepared = sqlite3_prepare_v2(c.db, sql, -1, &stmt, nullptr); prepared != SQLITE_OK) {
            sqlite3_finalize(stmt);
            throw failure(prepared);
        }
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(stmt)) == SQLITE_ROW)
            out.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))));
        sqlite3_finalize(stmt);
        if (step != SQLITE_DONE) throw failure(step);
        return out;
    };
    const QStringList check = rows("PRAGMA quick_check");
    if (check != QStringList{QStringLiteral("ok")})
        throw refuse(QStringLiteral("文件已损坏（%1）").arg(check.mid(0, 3).join(u'；')));
    const int version = rows("PRAGMA user_version").value(0).toInt();
    if (version > Database::kSchemaVersion)
        throw refuse(QStringLiteral("由更新版本的润汀记写入（数据版本 %1，本应用支持 %2）")
                         .arg(version)
                         .arg(Database::kSchemaVersion));
    const QStringList tables = rows("SELECT name FROM sqlite_master WHERE type = 'table'");
    for (const char* table : {"prefs", "boxes", "records"})
        if (version < 1 || !tables.contains(QLatin1String(table)))
            throw refuse(QStringLiteral("缺少润汀记的数据表"));
}

// Our own backup names only: a file the user put into the folder is never rotated away.
bool isBackupName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral(R"(^tidelo-\d{4}-\d{2}-\d{2}-\d{6}(-\d+)?\.db$)"));
    return pattern.match(name).hasMatch();
}

}  // namespace

StoreBackups::StoreBackups(Database& db, QString dataDir, Clock& clock)
    : db_(db), dataDir_(std::move(dataDir)), clock_(clock) {}

QString StoreBackups::folder() const {
    return QDir(dataDir_).filePath(QStringLiteral("backups"));
}

QStringList StoreBackups::list() const {
    QStringList names;
    const QDir dir(folder());
    for (const QString& name : dir.entryList(QDir::Files))
        if (isBackupName(name)) names.append(name);
    // By the name without ".db", so a second backup of the same second ("…-090000-2") comes after
    // the first.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.chopped(3) < b.chopped(3); });
    QStringList out;
    for (const QString& name : names) out.append(dir.filePath(name));
    return out;
}

QString StoreBackups::newName(const QDateTime& at) const {
    const QDir dir(folder());
    const QString stem = kPrefix + at.toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    QString name = stem + QStringLiteral(".db");
    // Two backups within one second (a restore right after a backup) keep both.
    for (int n = 2; QFileInfo::exists(dir.filePath(name)); ++n) name = stem + QStringLiteral("-%1.db").arg(n);
    return dir.filePath(name);
}

void StoreBackups::rotate() {
    const QStringList all = list();
    for (qsizetype i = 0; i + kKeep < all.size(); ++i) {
        if (QFile::remove(all.at(i)))
            log::line(QStringLiteral("[Backup] Removed old backup %1").arg(all.at(i)));
    }
}

class StoreBackups::Busy {
public:
    explicit Busy(StoreBackups& backups) : b_(backups) {
        if (b_.busy_++ > 0) return;
        b_.lock_ = std::make_unique<QLockFile>(b_.lockPath());
        // Only a dead owner makes the lock stale: a long backup of a large store stays protected.
        b_.lock_->setStaleLockTime(0);
        // Another process's backup takes a few seconds at most; past that, go on without the lock
        // (its only use is to keep the clean-up at start away).
        if (!b_.lock_->tryLock(10'000)) b_.lock_.reset();
    }
    ~Busy() {
        if (--b_.busy_ == 0) b_.lock_.reset();
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    StoreBackups& b_;
};

QString StoreBackups::lockPath() const {
    return QDir(folder()).filePath(QStringLiteral(".busy.lock"));
}

void StoreBackups::removeLeftovers() {
    const QDir dir(folder());
    if (!dir.exists()) return;
    QLockFile lock(lockPath());
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) return;
    const QStringList leftovers =
        dir.entryList({QStringLiteral("*.part"), QStringLiteral(".restoring.db"), QStringLiteral(".restoring.db-*")},
                      QDir::Files | QDir::Hidden);
    for (const QString& name : leftovers) {
        if (QFile::remove(dir.filePath(name)))
            log::line(QStringLiteral("[Backup] Removed %1, left by a backup or restore that did not finish").arg(name));
    }
}

QString StoreBackups::backupNow() {
    if (!QDir().mkpath(folder()))
        throw StoreError(QStringLiteral("无法创建备份目录 %1：没有写入权限").arg(folder()));
    const Busy busy(*this);
    ownerOnly::restrictFolder(folder());
    const QString path = newName(clock_.now());
    // Written under a temporary name and renamed when complete: a copy cut short never carries
    // a backup's name.
    const QString partial = path + QStringLiteral(".part");
    QFile::remove(partial);
    QString why;
    {
        Connection source(db_.path(), SQLITE_OPEN_READWRITE);
        Connection copy(partial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        // A copy of the store is as private as the store.
        ownerOnly::restrictFile(partial);
        int rc = source.rc != SQLITE_OK ? source.rc : copy.rc;
        if (rc == SQLITE_OK) rc = copyAll(copy.db, source.db);
        // The copy inherits the store's WAL mode; a backup is one file to carry around.
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(copy.db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            why = copy.rc != SQLITE_OK     ? copy.error()
                  : source.rc != SQLITE_OK ? source.error()
                                           : copy.error();
    }
    if (!why.isEmpty() || !QFile::rename(partial, path)) {
        QFile::remove(partial);
        throw StoreError(QStringLiteral("无法写入备份 %1：%2")
                             .arg(path, why.isEmpty() ? QStringLiteral("无法重命名临时文件") : why));
    }
    log::line(QStringLiteral("[Backup] Wrote %1").arg(path));
    rotate();
    return path;
}

std::optional<QString> StoreBackups::dailyBackup() {
    const QString today = kPrefix + clock_.today().toString(QStringLiteral("yyyy-MM-dd-"));
    for (const QString& path : list())
        if (QFileInfo(path).fileName().startsWith(today)) return std::nullopt;
    return backupNow();
}

QString StoreBackups::restore(const QString& file) {
    // Work on a private copy: the checks and the schema upgrade below must not touch the user's
    // file, and the rotation after the safety backup may remove the very backup being restored.
    QDir().mkpath(folder());
    const Busy busy(*this);
    const QString staged = QDir(folder()).filePath(QStringLiteral(".restoring.db"));
    const auto removeStaged = [&] {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            QFile::remove(staged + QLatin1String(suffix));
    };
    removeStaged();
    const auto cleanUp = qScopeGuard(removeStaged);
    if (!QFileInfo(file).isFile())
        throw StoreError(QStringLiteral("%1 不是可用的润汀记数据文件：文件不存在").arg(file));
    if (!QFile::copy(file, staged)) throw StoreError(QStringLiteral("无法读取 %1").arg(file));
    verifyStoreFile(staged, file);
    // Opening it brings an older store up to this build's schema before it goes live.
    { Database upgraded(staged); }
    const QString previous = backupNow();
    {
        // The whole content is replaced in one write transaction of the live file: every other
        // connection sees the old store or the restored one, and notices the change as a commit.
        Connection source(staged, SQLITE_OPEN_READONLY);
        Connection live(db_.path(), SQLITE_OPEN_READWRITE);
        int rc = source.rc != SQLITE_OK ? source.rc : live.rc;
        if (rc == SQLITE_OK) rc = copyAll(live.db, source.db);
        if (rc != SQLITE_OK)
            throw StoreError(
                QStringLiteral("无法恢复数据：%1")
                    .arg(live.rc != SQLITE_OK || source.rc == SQLITE_OK ? live.error() : source.error()));
    }
    log::line(QStringLiteral("[Backup] Restored %1 (the replaced store is in %2)").arg(file, previous));
    return previous;
}

}  // namespace tidelo
