#include "storage/database.h"

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>

#include "utils/owner_only.h"

namespace tidelo {

namespace {

// One entry per schema version; entry i moves a database from version i to i + 1.
// Each step runs in its own transaction together with the version bump.
const char* const kMigrations[] = {
    // 0 -> 1: typed preferences and the record boxes.
    "CREATE TABLE prefs ("
    "  key TEXT PRIMARY KEY NOT NULL,"
    "  type INTEGER NOT NULL,"  // PrefType
    "  value"
    ") WITHOUT ROWID;"
    "CREATE TABLE boxes ("
    "  name TEXT PRIMARY KEY NOT NULL,"
    "  type_id INTEGER NOT NULL"
    ") WITHOUT ROWID;"
    "CREATE TABLE records ("
    "  box TEXT NOT NULL,"
    "  key TEXT NOT NULL,"
    "  type_id INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  PRIMARY KEY (box, key)"
    ") WITHOUT ROWID;",
    // 1 -> 2: the pending notification schedule on platforms whose notification service cannot
    // schedule by itself (one row per notification id; a new one under the same id replaces it).
    "CREATE TABLE scheduled_notifications ("
    "  id INTEGER PRIMARY KEY NOT NULL,"
    "  title TEXT NOT NULL,"
    "  body TEXT NOT NULL,"
    "  repeat TEXT NOT NULL,"      // none | daily | weekly
    "  anchor_ms INTEGER NOT NULL,"  // the requested moment; repeats keep its wall time in `zone`
    "  zone TEXT NOT NULL,"        // IANA zone id
    "  due_ms INTEGER NOT NULL"    // next delivery, ms since the epoch
    ");"
    "CREATE INDEX scheduled_notifications_due ON scheduled_notifications (due_ms);",
    // 2 -> 3: the drinks the backend has not acknowledged yet, written in the transaction that
    // records the drink (the queue of earlier versions moves in on first use, see DrinkOutbox).
    "CREATE TABLE drink_outbox ("
    "  seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  local_id TEXT NOT NULL UNIQUE,"
    "  ml INTEGER NOT NULL,"
    "  icon TEXT NOT NULL,"
    "  description TEXT NOT NULL,"
    "  logged_at TEXT NOT NULL,"      // UTC, ISO 8601 with Z
    "  attempts INTEGER NOT NULL,"    // sends without an acknowledgement
    "  last_attempt TEXT"             // local time of the last of them, ISO 8601 without zone
    ");",
};
static_assert(std::size(kMigrations) == Database::kSchemaVersion);

}  // namespace

Statement::Statement(Database& db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

Statement::~Statement() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

Statement& Statement::bind(int index, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    if (sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        db_.fail(QStringLiteral("bind"));
    return *this;
}

Statement& Statement::bind(int index, qint64 value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) db_.fail(QStringLiteral("bind"));
    return *this;
}

Statement& Statement::bind(int index, double value) {
    if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) db_.fail(QStringLiteral("bind"));
    return *this;
}

Statement& Statement::bind(int index, const QByteArray& blob) {
    // A null QByteArray would bind SQL NULL; records are never null.
    if (sqlite3_bind_blob(stmt_, index, blob.isNull() ? "" : blob.constData(), int(blob.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK)
        db_.fail(QStringLiteral("bind"));
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) db_.fail(QStringLiteral("bind"));
    return *this;
}

bool Statement::next() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    db_.fail(QStringLiteral("step"));
}

void Statement::run() {
    while (next()) {
    }
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
int Statement::columnType(int column) const { return sqlite3_column_type(stmt_, column); }

QString Statement::text(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return QString::fromUtf8(p, sqlite3_column_bytes(stmt_, column));
}

QByteArrayView Statement::utf8(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return QByteArrayView(p, sqlite3_column_bytes(stmt_, column));
}

qint64 Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}
double Statement::real(int column) const {
    return sqlite3_column_double(stmt_, column);
}

QByteArray Statement::blob(int column) const {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    return QByteArray(p, sqlite3_column_bytes(stmt_, column));
}

Database::Database(const QString& path) : path_(path) {
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    // A connection is used by the thread that opened it alone: SQLite's own lock around every call
    // (each step, each column read) would only cost time.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db_, flags, nullptr) != SQLITE_OK) {
        const QString why = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory");
        sqlite3_close(db_);
        db_ = nullptr;
        if (!QFileInfo(info.absolutePath()).isWritable())
            throw StoreError(QStringLiteral("无法打开数据文件 %1：数据目录是只读的或没有写入权限。"
                                            "请检查目录权限，或用 --data-dir 选择其他数据目录。")
                                 .arg(path));
        throw StoreError(QStringLiteral("无法打开数据文件 %1：%2").arg(path, why));
    }
    sqlite3_busy_timeout(db_, 5000);
    // The user's only. The log and shared-memory files SQLite creates later take the database
    // file's permissions; ones left by an earlier version are tightened here.
    for (const char* suffix : {"", "-wal", "-shm"}) ownerOnly::restrictFile(path + QLatin1String(suffix));
    try {
        // The first real read tells a foreign or damaged file apart from a database.
        checkVersion(userVersion());
        // WAL is a property of the file: set once, it stays. Several processes opening a new
        // folder at once may all try; the switch needs the file to themselves, so a busy answer is
        // waited out (the busy handler does not cover it).
        for (int attempt = 0;; ++attempt) {
            if (sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK) break;
            if (sqlite3_errcode(db_) != SQLITE_BUSY || attempt >= 100) fail(QStringLiteral("journal_mode"));
            sqlite3_sleep(50);
        }
        // Keep the WAL and shared-memory files between processes: every short command would
        // otherwise create and delete them again, with their syncs.
        int persist = 1;
        sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        // ...but empty: with a size limit set, the last process to close the store checkpoints
        // and truncates the log to nothing. Left full, the next process (every short command)
        // would read and checksum all of it again (megabytes) before its first read; the limit
        // also bounds the log while the app runs, about what one automatic checkpoint writes.
        exec("PRAGMA journal_size_limit=4194304");
        exec("PRAGMA synchronous=NORMAL");
        migrate();
    } catch (...) {
        for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
        cache_.clear();
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

Database::~Database() {
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
}

void Database::fail(const QString& what) const {
    const int code = sqlite3_errcode(db_);
    const QString why = QString::fromUtf8(sqlite3_errmsg(db_));
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
        throw StoreError(QStringLiteral("数据文件 %1 已损坏或不是润汀记的数据文件（%2）。应用不会改动它；"
                                        "请移走该文件或用 --data-dir 选择其他数据目录。")
                             .arg(path_, why));
    }
    if (code == SQLITE_READONLY || code == SQLITE_CANTOPEN || code == SQLITE_PERM) {
        throw StoreError(QStringLiteral("无法写入数据文件 %1：数据目录是只读的或没有写入权限（%2）。"
                                        "请检查目录权限，或用 --data-dir 选择其他数据目录。")
                             .arg(path_, why));
    }
    if (code == SQLITE_FULL)
        throw StoreError(QStringLiteral("无法写入数据文件 %1：磁盘空间不足。").arg(path_));
    throw StoreError(QStringLiteral("数据存储出错（%1）：%2").arg(what, why));
}

Statement Database::prepare(const char* sql) {
    auto it = cache_.find(sql);
    if (it == cache_.end()) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
            fail(QStringLiteral("prepare"));
        it = cache_.emplace(sql, stmt).first;
    }
    return Statement(*this, it->second);
}

void Database::exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        sqlite3_free(err);
        fail(QStringLiteral("exec"));
    }
}

int Database::userVersion() {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &stmt, nullptr) != SQLITE_OK) fail("user_version");
    const int rc = sqlite3_step(stmt);
    const int version = rc == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW) fail(QStringLiteral("user_version"));
    return version;
}

void Database::checkVersion(int version) const {
    if (version > kSchemaVersion) {
        throw StoreError(QStringLiteral("数据文件 %1 由更新版本的润汀记写入（数据版本 %2，本应用支持 %3）。"
                                        "为避免损坏数据，应用不会改动它；请升级润汀记后再打开。")
                             .arg(path_)
                             .arg(version)
                             .arg(kSchemaVersion));
    }
}

void Database::migrate() {
    if (userVersion() >= kSchemaVersion) return;
    // The version is read again under the write lock: another process opening the same new
    // folder may have migrated it between our first look and our transaction.
    Transaction t(*this);
    const int start = userVersion();
    checkVersion(start);
    for (int version = start; version < kSchemaVersion; ++version) exec(kMigrations[version]);
    const std::string bump = "PRAGMA user_version=" + std::to_string(kSchemaVersion);
    exec(bump.c_str());
    t.commit();
}

qint64 Database::dataVersion() {
    auto stmt = prepare("PRAGMA data_version");
    if (!stmt.next()) fail(QStringLiteral("data_version"));
    return stmt.integer(0);
}

Database::Transaction::Transaction(Database& db) : db_(db) {
    if (db_.depth_ == 0) {
        db_.exec("BEGIN IMMEDIATE");
        db_.rollbackOnly_ = false;
    }
    ++db_.depth_;
}

void Database::Transaction::commit() {
    if (done_) return;
    done_ = true;
    if (--db_.depth_ == 0) {
        if (db_.rollbackOnly_) {
            db_.exec("ROLLBACK");
            throw StoreError(QStringLiteral("数据存储出错：事务已回滚"));
        }
        db_.exec("COMMIT");
    }
}

Database::Transaction::~Transaction() {
    if (done_) return;
    // Left by an exception: the outermost scope undoes everything written inside it.
    if (--db_.depth_ == 0) {
        sqlite3_exec(db_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    } else {
        db_.rollbackOnly_ = true;
    }
}

}  // namespace tidelo
