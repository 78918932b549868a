/*
 * Keeps accounts, tokens, drinks, contacts, nudges and invitations in SQLite or PostgreSQL behind
 * one set of methods. open() comes first: it connects, then brings the schema up to date. The
 * public methods pass their SQL to Impl, which caches prepared statements, reopens a lost
 * PostgreSQL connection and makes the SQLite writers of this process take turns. One result is
 * open at a time, so a method copies what it needs before it runs the next statement. Failures of
 * statements appear as DatabaseError, while open(), backupTo() and restoreFrom() return an error
 * text, empty on success.
 */
#include "store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>
#include <sqlite3.h>

#include <atomic>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tidelo::server {

namespace {

// Each entry is one schema version: its statements run in one transaction. Only add entries;
// never change one that a server may already have applied.
const std::vector<std::vector<const char*>> kMigrations = {
    {
        "CREATE TABLE accounts ("
        " id TEXT PRIMARY KEY,"
        " device_hash TEXT NOT NULL UNIQUE,"
        " friend_code TEXT NOT NULL UNIQUE,"
        " nickname TEXT,"
        " daily_goal_ml INTEGER,"
        " tz_offset_min INTEGER,"
        " profile TEXT,"
        " created_at BIGINT NOT NULL)",
        "CREATE TABLE refresh_tokens ("
        " token_hash TEXT PRIMARY KEY,"
        " account_id TEXT NOT NULL,"
        " expires_at BIGINT NOT NULL,"
        " used INTEGER NOT NULL)",
        "CREATE INDEX refresh_tokens_account ON refresh_tokens (account_id)",
        "CREATE TABLE drink_logs ("
        " id TEXT PRIMARY KEY,"
        " account_id TEXT NOT NULL,"
        " local_id TEXT,"
        " ml INTEGER NOT NULL,"
        " icon TEXT NOT NULL,"
        " description TEXT NOT NULL,"
        " logged_at BIGINT NOT NULL,"
        " created_at BIGINT NOT NULL)",
        "CREATE UNIQUE INDEX drink_logs_local ON drink_logs (account_id, local_id)",
        "CREATE INDEX drink_logs_time ON drink_logs (account_id, logged_at)",
        "CREATE TABLE contacts ("
        " id TEXT PRIMARY KEY,"
        " owner_id TEXT NOT NULL,"
        " contact_id TEXT NOT NULL,"
        " nickname TEXT NOT NULL,"
        " created_at BIGINT NOT NULL)",
        "CREATE UNIQUE INDEX contacts_pair ON contacts (owner_id, contact_id)",
        "CREATE TABLE introductions ("
        " owner_id TEXT NOT NULL,"
        " target_id TEXT NOT NULL,"
        " created_at BIGINT NOT NULL,"
        " PRIMARY KEY (owner_id, target_id))",
    },
    {
        // Invitations are credentials: only their hash is kept.
        "CREATE TABLE invites ("
        " code_hash TEXT PRIMARY KEY,"
        " created_at BIGINT NOT NULL,"
        " expires_at BIGINT NOT NULL,"
        " used_by TEXT,"
        " used_at BIGINT)",
        "CREATE TABLE nudges ("
        " id TEXT PRIMARY KEY,"
        " sender_id TEXT NOT NULL,"
        " recipient_id TEXT NOT NULL,"
        " message TEXT NOT NULL,"
        " created_at BIGINT NOT NULL,"
        " delivered_at BIGINT)",
        "CREATE INDEX nudges_recipient ON nudges (recipient_id, delivered_at)",
        "CREATE INDEX nudges_sender ON nudges (sender_id, created_at)",
        "ALTER TABLE accounts ADD COLUMN last_seen_at BIGINT",
    },
};

// Friend codes avoid letters and digits that are easily mixed up (0/O, 1/I).
constexpr char kCodeAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

// Four 32-bit words from the system's generator, each padded to 8 hex digits, give 128 random bits
// in 32 digits after the prefix. Without the padding, small words would make ids of varying
// length.
QString randomId(const char* prefix) {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString id = QLatin1String(prefix);
    for (quint32 w : words) id += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    return id;
}

// An id of a row that comes in numbers (drinks, nudges): the time first (ms, 12 hex digits), then
// 80 random bits, in the same 32 digits as randomId. New rows then land at the end of the table's
// index by id rather than each on a random page of it (a 50-drink upload wrote some 50 pages).
QString timeOrderedId(const char* prefix, qint64 nowMs) {
    quint32 words[3];
    QRandomGenerator::system()->fillRange(words);
    // The zero padding makes text order equal time order: 1 ms becomes "000000000001". Negative
    // times are raised to 0 first, as they would turn into huge unsigned numbers. The digits add
    // up to 12 + 8 + 8 + 4 = 32. Ids made in the same millisecond have no order among themselves.
    return QLatin1String(prefix) + QStringLiteral("%1").arg(quint64(std::max<qint64>(0, nowMs)) & 0xFFFFFFFFFFFFull, 12, 16, QLatin1Char('0')) +
           QStringLiteral("%1%2%3")
               .arg(words[0], 8, 16, QLatin1Char('0'))
               .arg(words[1], 8, 16, QLatin1Char('0'))
               .arg(words[2] & 0xFFFF, 4, 16, QLatin1Char('0'));
}

// Six picks from 32 characters give 32^6 = 1073741824 codes, so a clash is rare but possible; the
// UNIQUE column detects it. sizeof counts the terminating zero of the alphabet, hence the - 1.
QString randomCode() {
    QString code;
    for (int i = 0; i < 6; ++i)
        code += QLatin1Char(kCodeAlphabet[QRandomGenerator::system()->bounded(int(sizeof(kCodeAlphabet) - 1))]);
    return code;
}

// A typed null binds as SQL NULL. For local_id that matters: a unique index lets any number of
// NULLs stand side by side, while two equal empty strings for one account would conflict.
QVariant nullText() {
    return QVariant(QMetaType::fromType<QString>());
}

// Qt finds connections by a name that is global to the process, so each open() needs a fresh
// number. It is atomic because stores may be opened on several threads.
std::atomic<int> connectionCounter{0};

// SQLite lets one connection write at a time, and one that finds another writing waits in its busy
// handler, which sleeps (1, 2, 5, 10 ms and on): under a load of uploads most of a write's time
// went there. The connections of one process to one file take turns on this lock instead, and
// meet SQLite's own lock only for other processes (the admin command, a second server).
std::shared_ptr<std::mutex> writerLockFor(const QString& path) {
    static std::mutex guard;
    // The map holds weak pointers, so a mutex lives as long as some Store uses it; an expired
    // entry is replaced on the next request. `guard` covers look-up and replacement together,
    // otherwise two threads could create different locks for the same file.
    static std::unordered_map<QString, std::weak_ptr<std::mutex>> locks;
    std::lock_guard lock(guard);
    std::shared_ptr<std::mutex> found = locks[path].lock();
    if (!found) {
        found = std::make_shared<std::mutex>();
        locks[path] = found;
    }
    return found;
}

bool isRead(const QString& sql) {
    return sql.startsWith(QLatin1String("SELECT"));
}

}  // namespace

// The state of one connection and the rules for using it. Member order matters: `writing` is
// declared after `writerLock`, so it is destroyed first and unlocks a mutex that still exists. The
// prepared queries must be gone before the connection is closed or removed, which is the job of
// forget().
struct Store::Impl {
    QString connection;
    bool postgres = false;
    // While this is set, a lost connection is not reopened and the writer's turn is not given back
    // between statements. inTransaction() is the one place that changes it.
    bool transactionOpen = false;
    // 0 means that no limit was set; open() then falls back to 5 seconds of SQLite busy time and
    // sets no PostgreSQL limits.
    int statementTimeoutMs = 0;
    // One prepared statement per SQL text, kept for the connection: preparing costs a round trip
    // to PostgreSQL (and another to let it go) on every statement otherwise.
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> prepared;
    // The statement whose result may still be in use. It points into `prepared`, so it must be
    // cleared whenever that map is.
    QSqlQuery* last = nullptr;
    // SQLite: this process's turn at writing to the file (see writerLockFor), held from a write
    // statement until it is finished, or for a whole transaction.
    std::shared_ptr<std::mutex> writerLock;
    std::unique_lock<std::mutex> writing;
    QSqlDatabase db() const { return QSqlDatabase::database(connection, false); }
    // Does nothing for PostgreSQL, which has no writerLock. The owns_lock() test matters inside a
    // transaction: std::mutex is not recursive, and locking it again from the same thread would
    // hang or worse.
    void takeWriterTurn() {
        if (writerLock && !writing.owns_lock()) writing = std::unique_lock(*writerLock);
    }
    // Inside a transaction the turn is kept, so another connection cannot slip in between two of
    // its statements. inTransaction() therefore clears transactionOpen before it calls this.
    void endWriterTurn() {
        if (writing.owns_lock() && !transactionOpen) writing.unlock();
    }

    // The statement of `sql`, run with `values`. The answer stays valid until the next run(): a
    // caller reads what it needs from it first.
    QSqlQuery& run(const char* what, const QString& sql, std::initializer_list<QVariant> values) {
        return runList(what, sql, values.begin(), values.end());
    }
    QSqlQuery& runValues(const char* what, const QString& sql, const QVariantList& values) {
        return runList(what, sql, values.begin(), values.end());
    }
    // Finds or prepares the statement, binds the values by position and executes it. The loop
    // makes at most two passes, the second after a successful reconnect(). Text and placeholders
    // belong together, so callers put changing data in `values`: data written into the SQL would
    // add a cache entry per value.
    template <typename It>
    QSqlQuery& runList(const char* what, const QString& sql, It begin, It end) {
        for (int attempt = 0;; ++attempt) {
            // The statement before is done with: an unfinished read would hold its snapshot.
            release();
            if (!isRead(sql)) takeWriterTurn();
            auto it = prepared.find(sql);
            bool ready = it != prepared.end();
            if (!ready) {
                // A query enters the cache only after it has been prepared, so a failed one is not
                // found by the next call.
                auto q = std::make_unique<QSqlQuery>(db());
                if (q->prepare(sql)) {
                    it = prepared.emplace(sql, std::move(q)).first;
                    ready = true;
                } else if (attempt == 0 && postgres && !transactionOpen && reconnect()) {
                    continue;
                } else {
                    throw DatabaseError(QByteArray(what) + ": " + q->lastError().text().toUtf8());
                }
            }
            // The map stores pointers to the queries, so this reference stays good even if a later
            // insert makes the map rearrange itself.
            QSqlQuery& q = *it->second;
            int index = 0;
            for (It v = begin; v != end; ++v) q.bindValue(index++, *v);
            if (q.exec()) {
                last = &q;
                return q;
            }
            const QByteArray message = QByteArray(what) + ": " + q.lastError().text().toUtf8();
            // A database server that restarted (or a network that dropped the connection) leaves a
            // dead connection behind: it is opened again, once, outside a transaction (whose
            // earlier statements went with the old connection).
            if (attempt == 0 && postgres && !transactionOpen && reconnect()) continue;
            throw DatabaseError(message);
        }
    }
    // finish() drops the rest of the result but keeps the statement prepared for its next use.
    // After a write outside a transaction this is also where the writer's turn ends.
    void release() {
        if (last) last->finish();
        last = nullptr;
        endWriterTurn();
    }
    // Unlike release(), this unlocks even when a transaction is marked open, because it serves a
    // connection that is being given up. `last` is cleared before the queries it points to are
    // destroyed.
    void forget() {
        last = nullptr;
        prepared.clear();
        if (writing.owns_lock()) writing.unlock();
    }
    // True when the connection was dead and is open again (its prepared statements went with it).
    bool reconnect() {
        QSqlDatabase database = db();
        // The probe tells a dead connection from a statement that failed by itself. After a
        // uniqueness violation, for example, SELECT 1 still works, so the result is false and the
        // caller throws the original error instead of repeating the statement.
        if (database.isOpen() && QSqlQuery(database).exec(QStringLiteral("SELECT 1"))) return false;
        // The prepared statements refer to the old connection and have to go before it is closed;
        // runList() prepares its statement again on the new one.
        forget();
        database.close();
        return database.open();
    }
    void exec(const char* what, const QString& sql) {
        release();
        QSqlQuery q(db());
        if (!isRead(sql)) takeWriterTurn();
        const bool done = q.exec(sql);
        q.finish();
        endWriterTurn();
        if (!done) throw DatabaseError(QByteArray(what) + ": " + q.lastError().text().toUtf8());
    }

    // Runs `work` between BEGIN and COMMIT and passes its result on. An exception rolls everything
    // back and is thrown again. Returning false or nullopt is not a failure and still commits, so
    // `work` must throw if changes it has made are to be undone. The result has to be a plain
    // value, as the open query is finished before the commit, and `work` must not start a second
    // transaction.
    template <typename F>
    auto inTransaction(const char* what, F&& work) {
        QSqlDatabase database = db();
        release();
        // Taken before BEGIN, even if the first statement only reads. Otherwise two connections
        // could both read and then compete for SQLite's write lock in the middle of their
        // transactions.
        takeWriterTurn();
        // The second half runs when BEGIN fails on PostgreSQL: if the connection proves dead it is
        // reopened and BEGIN is tried once more. Nothing is lost by that, since `work` has not
        // started.
        if (!database.transaction() && !(postgres && reconnect() && database.transaction())) {
            endWriterTurn();
            throw DatabaseError(QByteArray(what) + ": " + database.lastError().text().toUtf8());
        }
        transactionOpen = true;
        try {
            auto result = work();
            transactionOpen = false;
            // A result still open would keep its statement active across the commit, so it is
            // closed first.
            if (last) last->finish();
            last = nullptr;
            const bool committed = database.commit();
            endWriterTurn();
            // This throw lands in the catch below, which rolls back. Its endWriterTurn() then
            // finds the lock already released and does nothing.
            if (!committed) throw DatabaseError(QByteArray(what) + ": " + database.lastError().text().toUtf8());
            return result;
        } catch (...) {
            transactionOpen = false;
            if (last) last->finish();
            last = nullptr;
            database.rollback();
            endWriterTurn();
            throw;
        }
    }
};

Store::Store() : d(std::make_unique<Impl>()) {}

// The name is copied because `d` is destroyed before it is used. Qt requires all queries of a
// connection to be gone when removeDatabase() is called, hence forget(), reset, close, remove in
// this order.
Store::~Store() {
    d->forget();
    const QString name = d->connection;
    // The connection's queries go before the connection is removed.
    d.reset();
    if (!name.isEmpty() && QSqlDatabase::contains(name)) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
}

// Has to be called before open(), which is where the value is read; a later change does not reach
// a connection that is already open.
void Store::setStatementTimeout(int ms) {
    d->statementTimeoutMs = ms;
}

// For the moment a caller has finished with its statements. Otherwise the last result, and after a
// write the turn at the SQLite file, would be kept until the next call.
void Store::release() {
    d->release();
}

QString Store::driverName() const {
    return d->postgres ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite");
}

QString Store::open(const QString& dataDir, const QString& databaseUrl, const QString& password) {
    d->connection = QStringLiteral("tidelo-server-%1").arg(++connectionCounter);
    if (databaseUrl.isEmpty()) {
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
            return QStringLiteral("未安装 Qt 的 SQLite 驱动（QSQLITE，Debian 软件包 libqt6sql6-sqlite）");
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), d->connection);
        const QString path = QDir(dataDir).filePath(QStringLiteral("tidelo-server.db"));
        // The absolute path is the key of the lock, so stores that name the same folder relatively
        // and absolutely still share one mutex.
        d->writerLock = writerLockFor(QFileInfo(path).absoluteFilePath());
        db.setDatabaseName(path);
        // Applies to waiting for other processes, since connections within this one queue on the
        // mutex. Without a limit set it is 5000 ms.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(d->statementTimeoutMs > 0 ? d->statementTimeoutMs : 5000));
        if (!db.open()) return QStringLiteral("无法打开 %1：%2").arg(path, db.lastError().text());
        // The file holds token hashes and personal records, so access is cut to its owner before
        // WAL mode is switched on; SQLite gives the -wal and -shm files the permissions of the
        // database file.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        try {
            d->exec("journal mode", QStringLiteral("PRAGMA journal_mode=WAL"));
            // With WAL a commit is durable against a crash of the server either way; NORMAL only
            // leaves the fsync to the checkpoint (a power cut may take the last commits, never the
            // database's consistency), instead of one fsync per write.
            d->exec("synchronous", QStringLiteral("PRAGMA synchronous=NORMAL"));
            // Pages read through a shared mapping of the file: a connection whose cache another
            // one's write made stale reads the pages again from memory, not by a call each.
            d->exec("memory map", QStringLiteral("PRAGMA mmap_size=268435456"));
        } catch (const DatabaseError& e) {
            return QString::fromUtf8(e.what());
        }
    } else {
        const QUrl url(databaseUrl);
        if (!url.isValid() || (url.scheme() != QLatin1String("postgresql") && url.scheme() != QLatin1String("postgres")))
            return QStringLiteral("--database 需要 postgresql://用户:密码@主机:端口/数据库 形式的地址");
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            return QStringLiteral("未安装 Qt 的 PostgreSQL 驱动（QPSQL，Debian 软件包 libqt6sql6-psql）");
        d->postgres = true;
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), d->connection);
        db.setHostName(url.host().isEmpty() ? QStringLiteral("localhost") : url.host());
        db.setPort(url.port(5432));
        // The path of the URL starts with a slash: "/tidelo" becomes the database name "tidelo".
        db.setDatabaseName(url.path().mid(1));
        db.setUserName(url.userName(QUrl::FullyDecoded));
        // A password inside the address wins over the separate one. Both it and the user name are
        // percent-decoded, so "%40" stands for "@".
        db.setPassword(url.password().isEmpty() ? password : url.password(QUrl::FullyDecoded));
        // Options such as sslmode=require pass through to the driver.
        QStringList options;
        bool connectTimeout = false;
        for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
            options.append(key + u'=' + value);
            connectTimeout = connectTimeout || key == QLatin1String("connect_timeout");
        }
        // A database that does not answer fails a connection attempt and a statement in bounded
        // time instead of holding the connection's thread for good.
        if (d->statementTimeoutMs > 0) {
            // Milliseconds are rounded up to whole seconds, with 2 as the least: 5000 gives 5,
            // 1500 gives 2 and 500 also gives 2. A connect_timeout written in the address is left
            // in force.
            if (!connectTimeout)
                options.append(QStringLiteral("connect_timeout=%1").arg(std::max(2, (d->statementTimeoutMs + 999) / 1000)));
            // Sent as a start-up option of the connection, so it also holds after reconnect(),
            // which opens the connection with the same settings.
            options.append(QStringLiteral("options='-c statement_timeout=%1'").arg(d->statementTimeoutMs));
        }
        db.setConnectOptions(options.join(u';'));
        // The address may carry a password: only its host and name go into the message.
        if (!db.open())
            return QStringLiteral("无法连接 PostgreSQL（%1/%2）：%3")
                .arg(db.hostName(), db.databaseName(), db.lastError().text());
    }
    try {
        d->exec("migrations table",
                QStringLiteral("CREATE TABLE IF NOT EXISTS schema_migrations ("
                               " version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)"));
        d->inTransaction("migrations", [&] {
            // Several servers may start at once on one PostgreSQL database: one migrates, the
            // others wait here and then find the work done.
            if (d->postgres) d->exec("migration lock", QStringLiteral("SELECT pg_advisory_xact_lock(727401)"));
            // Read after the lock has been obtained; read earlier, the version could be out of
            // date by the time another server has finished migrating.
            QSqlQuery& q = d->run("schema version", QStringLiteral("SELECT MAX(version) FROM schema_migrations"), {});
            // MAX over an empty table still returns one row, holding NULL, which counts as version
            // 0. With version 1 stored, the loop starts at index 1 and records version 2. A
            // database with a higher version than this list has entries runs no migration and
            // opens normally.
            const int current = q.next() && !q.value(0).isNull() ? q.value(0).toInt() : 0;
            for (int v = current; v < int(kMigrations.size()); ++v) {
                for (const char* statement : kMigrations[size_t(v)])
                    d->exec("migration", QString::fromLatin1(statement));
                // The record shares the transaction with the schema changes. Both databases can
                // roll back CREATE and ALTER, so after a failure neither the tables nor the
                // version number of a half-done migration remain.
                d->run("migration record",
                       QStringLiteral("INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)"),
                       {v + 1, QDateTime::currentMSecsSinceEpoch()});
            }
            return 0;
        });
    } catch (const DatabaseError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

std::optional<QString> Store::accountByDevice(const QString& deviceHash) {
    QSqlQuery& q = d->run("account by device", QStringLiteral("SELECT id FROM accounts WHERE device_hash = ?"),
                         {deviceHash});
    if (!q.next()) return std::nullopt;
    return q.value(0).toString();
}

QString Store::createAccount(const QString& deviceHash, qint64 nowMs) {
    // The id is drawn once and kept over all attempts, while randomCode() is called anew for each
    // insert.
    const QString id = randomId("u_");
    // A code already taken makes the insert fail; another code is tried.
    for (int attempt = 0;; ++attempt) {
        try {
            d->run("create account",
                   QStringLiteral("INSERT INTO accounts (id, device_hash, friend_code, created_at, last_seen_at) "
                                  "VALUES (?, ?, ?, ?, ?)"),
                   {id, deviceHash, randomCode(), nowMs, nowMs});
            return id;
        } catch (const DatabaseError&) {
            // The error is not examined, so any failure leads to another try. Attempts 0 to 8 make
            // nine inserts, and the ninth error goes to the caller.
            if (attempt >= 8) throw;
        }
    }
}

// Returns nullopt when the invitation is unknown, used or expired. Spending it and creating the
// account share one transaction, so if the insert fails, for instance on a friend code already
// taken, the invitation becomes usable again. That case is thrown, not retried as in
// createAccount().
std::optional<QString> Store::createAccountWithInvite(const QString& deviceHash, const QString& inviteHash,
                                                     qint64 nowMs) {
    return d->inTransaction("create invited account", [&]() -> std::optional<QString> {
        // Spent first: of two sign-ups racing for one code, one finds it used.
        const QSqlQuery& spent = d->run("spend invite",
                                       QStringLiteral("UPDATE invites SET used_at = ? "
                                                      "WHERE code_hash = ? AND used_at IS NULL AND expires_at > ?"),
                                       {nowMs, inviteHash, nowMs});
        // The WHERE clause does the checking, so one affected row is the proof that this call
        // spent the invitation. An invitation whose expiry equals `nowMs` is already too old.
        if (spent.numRowsAffected() != 1) return std::nullopt;
        const QString id = randomId("u_");
        d->run("create account",
               QStringLiteral("INSERT INTO accounts (id, device_hash, friend_code, created_at, last_seen_at) "
                              "VALUES (?, ?, ?, ?, ?)"),
               {id, deviceHash, randomCode(), nowMs, nowMs});
        // The owner can be filled in only after the account id exists. removeAccount() later finds
        // the invitation through this column.
        d->run("invite owner", QStringLiteral("UPDATE invites SET used_by = ? WHERE code_hash = ?"), {id, inviteHash});
        return id;
    });
}

// The caller passes the hash, not the code. The hash is the primary key, so storing the same one
// again throws.
void Store::createInvite(const QString& inviteHash, qint64 nowMs, qint64 expiresAtMs) {
    d->run("create invite",
           QStringLiteral("INSERT INTO invites (code_hash, created_at, expires_at) VALUES (?, ?, ?)"),
           {inviteHash, nowMs, expiresAtMs});
}

void Store::touch(const QString& accountId, qint64 nowMs) {
    d->run("touch account", QStringLiteral("UPDATE accounts SET last_seen_at = ? WHERE id = ?"), {nowMs, accountId});
}

bool Store::accountExists(const QString& accountId) {
    return d->run("account exists", QStringLiteral("SELECT 1 FROM accounts WHERE id = ?"), {accountId}).next();
}

void Store::storeRefreshToken(const QString& tokenHash, const QString& accountId, qint64 expiresAtMs) {
    d->run("store refresh token",
           QStringLiteral("INSERT INTO refresh_tokens (token_hash, account_id, expires_at, used) VALUES (?, ?, ?, 0)"),
           {tokenHash, accountId, expiresAtMs});
}

// Marks the token used and returns its account, or nullopt if it is unknown, already used or
// expired. Test and change are one UPDATE, so when two requests present the same token, one of
// them affects a row and the other gets nothing.
std::optional<QString> Store::consumeRefreshToken(const QString& tokenHash, qint64 nowMs) {
    const QSqlQuery& used = d->run(
        "use refresh token",
        QStringLiteral("UPDATE refresh_tokens SET used = 1 WHERE token_hash = ? AND used = 0 AND expires_at > ?"),
        {tokenHash, nowMs});
    if (used.numRowsAffected() != 1) return std::nullopt;
    QSqlQuery& q = d->run("refresh token account",
                         QStringLiteral("SELECT account_id FROM refresh_tokens WHERE token_hash = ?"), {tokenHash});
    if (!q.next()) return std::nullopt;
    // Copied before the DELETE, because the next run() finishes `q`. The DELETE goes by expiry
    // alone, so a used token stays in the table until its time is over.
    const QString account = q.value(0).toString();
    // Used tokens are kept a while (so a replay is refused, not unknown); expired ones go.
    d->run("drop expired tokens", QStringLiteral("DELETE FROM refresh_tokens WHERE expires_at <= ?"), {nowMs});
    return account;
}

// nullopt covers both an account without a profile and an account that does not exist; use
// accountExists() where the difference matters.
std::optional<QString> Store::profile(const QString& accountId) {
    QSqlQuery& q = d->run("profile", QStringLiteral("SELECT profile FROM accounts WHERE id = ?"), {accountId});
    if (!q.next() || q.value(0).isNull()) return std::nullopt;
    return q.value(0).toString();
}

// An empty nickname and a goal of 0 or less are stored as NULL, meaning not set. Queries rely on
// this: COALESCE in takeNudges() moves on to the next name for NULL but would stop at an empty
// text.
void Store::setProfile(const QString& accountId, const QString& json, const QString& nickname, int dailyGoalMl) {
    d->run("set profile",
           QStringLiteral("UPDATE accounts SET profile = ?, nickname = ?, daily_goal_ml = ? WHERE id = ?"),
           {json, nickname.isEmpty() ? nullText() : QVariant(nickname),
            dailyGoalMl > 0 ? QVariant(dailyGoalMl) : QVariant(QMetaType::fromType<int>()), accountId});
}

std::optional<Store::AccountState> Store::account(const QString& accountId) {
    QSqlQuery& q = d->run("account", QStringLiteral("SELECT tz_offset_min FROM accounts WHERE id = ?"), {accountId});
    if (!q.next()) return std::nullopt;
    AccountState state;
    // An account that never reported its zone keeps the default offset of AccountState; nullopt is
    // returned only for an unknown account.
    if (!q.value(0).isNull()) state.tzOffsetMin = q.value(0).toInt();
    return state;
}

// The condition avoids a write when the zone has not changed. IS NULL is needed beside <>, because
// comparing NULL with a number is not true in SQL and the first zone would never be stored.
void Store::setZone(const QString& accountId, int tzOffsetMin) {
    d->run("set zone",
           QStringLiteral("UPDATE accounts SET tz_offset_min = ? WHERE id = ? "
                          "AND (tz_offset_min IS NULL OR tz_offset_min <> ?)"),
           {tzOffsetMin, accountId, tzOffsetMin});
}

// Each call adds a row, even for equal drinks: the local id is bound as NULL, which the unique
// index does not compare. An id or local id in `drink` is ignored; uploads that may be repeated go
// through addDrinksOnce().
QString Store::addDrink(const QString& accountId, const Drink& drink, qint64 nowMs) {
    const QString id = timeOrderedId("log_", nowMs);
    d->run("add drink",
           QStringLiteral("INSERT INTO drink_logs (id, account_id, local_id, ml, icon, description, logged_at, "
                          "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
           {id, accountId, nullText(), drink.ml, drink.icon, drink.description, drink.loggedAtMs, nowMs});
    return id;
}

namespace {

// Rows per multi-row statement: the statement texts (one per row count up to this) stay few, and
// the bound values well under every driver's limit.
constexpr int kRowsPerStatement = 100;

// Builds the VALUES list: "(?)" with a count of 3 gives "(?), (?), (?)". A count of 0 gives an
// empty text, which is not valid after VALUES, so callers pass at least 1.
QString repeated(const char* row, int count) {
    QString text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += QStringLiteral(", ");
        text += QLatin1String(row);
    }
    return text;
}

}  // namespace

// The answer has one entry per given drink, in the same order. Take A, B, A with B stored earlier:
// the slots are A at 0 and 2, B at 1. The insert returns A, so place 0 is marked created and place
// 2 is not; B is left over, is read back and fills place 1 as not created.
std::vector<Store::StoredDrink> Store::addDrinksOnce(const QString& accountId, const std::vector<Drink>& drinks,
                                                    qint64 nowMs) {
    // Per batch: one insert of every row that is new, which hands back the rows it stored; a local
    // id stored before conflicts and is left as it is. Only those (a repeated upload) are read
    // back, by their local ids.
    const auto storeAll = [&] {
        std::vector<StoredDrink> out(drinks.size());
        // 250 drinks make batches of 100, 100 and 50. A local id that comes up again in a later
        // batch conflicts with the row just stored and is read back there as not created.
        for (size_t start = 0; start < drinks.size(); start += kRowsPerStatement) {
            const int count = int(std::min<size_t>(kRowsPerStatement, drinks.size() - start));
            QVariantList values;
            values.reserve(count * 8);
            // Local id -> its places in `out` (a local id sent twice is stored once; the second
            // place gets the row as stored, not created).
            QHash<QString, QList<int>> slot;
            for (int i = 0; i < count; ++i) {
                const Drink& drink = drinks[start + size_t(i)];
                values << timeOrderedId("log_", nowMs) << accountId << drink.localId << drink.ml << drink.icon
                       << drink.description << drink.loggedAtMs << nowMs;
                slot[drink.localId].append(int(start) + i);
            }
            // Copies returned rows to their places and takes each handled local id out of `slot`.
            // What is left after the insert is therefore exactly the set of repeats, and what is
            // left after the second call was not found at all.
            const auto take = [&](QSqlQuery& q, bool createdHere) {
                while (q.next()) {
                    bool created = createdHere;
                    const auto at = slot.constFind(q.value(1).toString());
                    if (at == slot.constEnd()) continue;
                    const Drink stored{q.value(0).toString(), q.value(1).toString(), q.value(2).toInt(),
                                       q.value(3).toString(), q.value(4).toString(), q.value(5).toLongLong()};
                    for (int place : *at) {
                        out[size_t(place)] = StoredDrink{stored, created};
                        // Only the first place of a new row reports it as created, so a caller
                        // counting created entries counts each stored row once.
                        created = false;
                    }
                    slot.erase(at);
                }
            };
            take(d->runValues("bulk drinks",
                              QStringLiteral("INSERT INTO drink_logs (id, account_id, local_id, ml, icon, description, "
                                             "logged_at, created_at) VALUES ") +
                                  repeated("(?, ?, ?, ?, ?, ?, ?, ?)", count) +
                                  QStringLiteral(" ON CONFLICT (account_id, local_id) DO NOTHING "
                                                 "RETURNING id, local_id, ml, icon, description, logged_at"),
                              values),
                 true);
            if (slot.isEmpty()) continue;
            // The repeats: joined with their ids as a table, so each is one look-up in the index
            // of (account, local id) rather than a test of every row of the account.
            QVariantList keys;
            for (auto it = slot.constBegin(); it != slot.constEnd(); ++it) keys << it.key();
            // Counted before the account id is appended, since that value belongs to the last
            // placeholder and not to the list of keys.
            const int repeats = int(keys.size());
            keys << accountId;
            // column1 is the name both SQLite and PostgreSQL give to the first column of a VALUES
            // table.
            take(d->runValues("stored drinks",
                              QStringLiteral("SELECT l.id, l.local_id, l.ml, l.icon, l.description, l.logged_at "
                                             "FROM drink_logs l JOIN (VALUES ") +
                                  repeated("(?)", repeats) +
                                  QStringLiteral(") AS v ON l.local_id = v.column1 WHERE l.account_id = ?"),
                              keys),
                 false);
            // Reached, for instance, when a conflicting row is deleted between the two statements.
            // Throwing avoids returning an empty entry; with several batches it also rolls back
            // the earlier ones.
            if (!slot.isEmpty()) throw DatabaseError("bulk drink: neither stored nor found");
        }
        return out;
    };
    // One batch is one statement; more go in one transaction (one commit, not one per batch).
    return drinks.size() > size_t(kRowsPerStatement) ? d->inTransaction("bulk drinks", storeAll) : storeAll();
}

// The range includes `fromMs` and excludes `toMs`, so adjoining days do not count a drink twice.
// `limit` cuts the list but not the total, which covers the whole range; ordering by id as well
// keeps equal times in a fixed order.
Store::DrinkPage Store::drinks(const QString& accountId, qint64 fromMs, qint64 toMs, int limit) {
    DrinkPage page;
    QSqlQuery& q = d->run("drinks",
                         QStringLiteral("SELECT id, local_id, ml, icon, description, logged_at FROM drink_logs "
                                        "WHERE account_id = ? AND logged_at >= ? AND logged_at < ? "
                                        "ORDER BY logged_at, id LIMIT ?"),
                         {accountId, fromMs, toMs, limit});
    while (q.next())
        page.drinks.push_back(Drink{q.value(0).toString(), q.value(1).toString(), q.value(2).toInt(),
                                    q.value(3).toString(), q.value(4).toString(), q.value(5).toLongLong()});
    // Has to follow the loop: totalMl() runs another statement, which ends the result being read
    // there.
    page.totalMl = totalMl(accountId, fromMs, toMs);
    return page;
}

qint64 Store::totalMl(const QString& accountId, qint64 fromMs, qint64 toMs) {
    QSqlQuery& q = d->run("drink total",
                         QStringLiteral("SELECT COALESCE(SUM(ml), 0) FROM drink_logs "
                                        "WHERE account_id = ? AND logged_at >= ? AND logged_at < ?"),
                         {accountId, fromMs, toMs});
    return q.next() ? q.value(0).toLongLong() : 0;
}

QString Store::friendCode(const QString& accountId) {
    QSqlQuery& q = d->run("friend code", QStringLiteral("SELECT friend_code FROM accounts WHERE id = ?"), {accountId});
    // Every account has a code, so a missing row means the account itself is gone; that is thrown
    // rather than returned as an empty code.
    if (!q.next()) throw DatabaseError("friend code: no such account");
    return q.value(0).toString();
}

// Replaces the code in place, so the old one stops finding anybody at once. A new code is drawn
// for each of up to nine attempts. The account must exist: an unknown id updates no row, yet the
// code is returned all the same.
QString Store::rotateFriendCode(const QString& accountId) {
    for (int attempt = 0;; ++attempt) {
        const QString code = randomCode();
        try {
            d->run("rotate friend code", QStringLiteral("UPDATE accounts SET friend_code = ? WHERE id = ?"),
                   {code, accountId});
            return code;
        } catch (const DatabaseError&) {
            if (attempt >= 8) throw;
        }
    }
}

// The comparison is exact and codes are made of capitals and digits, so typed input has to be
// brought into that form first. A person without a nickname comes back with an empty one.
std::optional<Store::Person> Store::personByCode(const QString& code) {
    QSqlQuery& q = d->run("person by code", QStringLiteral("SELECT id, nickname FROM accounts WHERE friend_code = ?"),
                         {code});
    if (!q.next()) return std::nullopt;
    return Person{q.value(0).toString(), q.value(1).toString()};
}

// Meeting the same person again changes nothing and keeps the first time. The record has a
// direction: wasIntroduced() finds it for this owner and target, not the other way round.
void Store::rememberIntroduction(const QString& ownerId, const QString& targetId, qint64 nowMs) {
    d->run("remember introduction",
           QStringLiteral("INSERT INTO introductions (owner_id, target_id, created_at) VALUES (?, ?, ?) "
                          "ON CONFLICT (owner_id, target_id) DO NOTHING"),
           {ownerId, targetId, nowMs});
}

bool Store::wasIntroduced(const QString& ownerId, const QString& targetId) {
    return d
        ->run("introduced", QStringLiteral("SELECT 1 FROM introductions WHERE owner_id = ? AND target_id = ?"),
              {ownerId, targetId})
        .next();
}

// Adds the contact, or renames it if the pair exists. In the second case the row keeps its old id
// and created_at and the fresh random id is dropped, which is why the id is read back instead of
// returned directly. Only the owner's side is written.
QString Store::putContact(const QString& ownerId, const QString& contactId, const QString& nickname, qint64 nowMs) {
    d->run("put contact",
           QStringLiteral("INSERT INTO contacts (id, owner_id, contact_id, nickname, created_at) VALUES (?, ?, ?, ?, ?) "
                          "ON CONFLICT (owner_id, contact_id) DO UPDATE SET nickname = excluded.nickname"),
           {randomId("c_"), ownerId, contactId, nickname, nowMs});
    QSqlQuery& q = d->run("contact id", QStringLiteral("SELECT id FROM contacts WHERE owner_id = ? AND contact_id = ?"),
                         {ownerId, contactId});
    return q.next() ? q.value(0).toString() : QString();
}

std::vector<Store::Contact> Store::contacts(const QString& ownerId, qint64 nowMs, int fallbackOffsetMin) {
    // Each contact's today starts at their own midnight: now moved into their zone (or the
    // fallback when they never said), cut to the day, moved back.
    const QString zone = QStringLiteral("CAST(COALESCE(a.tz_offset_min, ?) AS BIGINT) * 60000");
    // Integer division cuts to the day. With an offset of 480 minutes (28800000 ms) and now =
    // 100000000, the sum 128800000 is cut to 86400000 and moved back to 57600000, midnight in that
    // zone. The zone text appears twice here, so each use of dayStart takes three values: now,
    // fallback, fallback.
    const QString dayStart = QStringLiteral("(((CAST(? AS BIGINT) + %1) / 86400000) * 86400000 - %1)").arg(zone);
    // Placeholders are bound in the order they appear in the text: dayStart stands twice, giving
    // six values, and the owner is the seventh. Changing either piece of SQL means changing this
    // list with it.
    QSqlQuery& q = d->run("contacts",
                          QStringLiteral("SELECT c.id, c.contact_id, c.nickname, a.nickname, a.daily_goal_ml, "
                                         "a.tz_offset_min, "
                                         "(SELECT MAX(n.created_at) FROM nudges n "
                                         " WHERE n.sender_id = c.owner_id AND n.recipient_id = c.contact_id), "
                                         "(SELECT MAX(n.delivered_at) FROM nudges n "
                                         " WHERE n.sender_id = c.owner_id AND n.recipient_id = c.contact_id), "
                                         "(SELECT COALESCE(SUM(l.ml), 0) FROM drink_logs l "
                                         " WHERE l.account_id = c.contact_id AND l.logged_at >= %1 "
                                         " AND l.logged_at < %1 + 86400000) "
                                         "FROM contacts c JOIN accounts a ON a.id = c.contact_id "
                                         "WHERE c.owner_id = ? ORDER BY c.created_at, c.id")
                              .arg(dayStart),
                          {nowMs, fallbackOffsetMin, fallbackOffsetMin, nowMs, fallbackOffsetMin, fallbackOffsetMin,
                           ownerId});
    std::vector<Contact> out;
    // NULL nudge times and a NULL goal are read as 0. For the zone 0 is a real offset, so a
    // separate flag says whether the contact has reported one.
    while (q.next())
        out.push_back(Contact{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                              q.value(3).toString(), q.value(4).toInt(), q.value(5).toInt(), !q.value(5).isNull(),
                              q.value(6).toLongLong(), q.value(7).toLongLong(), q.value(8).toLongLong()});
    return out;
}

// `id` may be the id of the contact entry or of the other account. The connection is cut on both
// sides: contacts, introductions and undelivered nudges go in both directions. Delivered nudges
// stay and still count in nudgesSentSince(). False means that no such contact was found.
bool Store::removeContact(const QString& ownerId, const QString& id) {
    return d->inTransaction("remove contact", [&] {
        QSqlQuery& q = d->run("contact to remove",
                             QStringLiteral("SELECT contact_id FROM contacts WHERE owner_id = ? AND (contact_id = ? OR id = ?)"),
                             {ownerId, id, id});
        if (!q.next()) return false;
        // Copied out first, because the deletes below reuse the connection's single open result.
        const QString other = q.value(0).toString();
        // All three statements take their four values in the same order: owner, other, other,
        // owner. A further one must keep that pattern to fit the shared run() call.
        for (const auto& [what, sql] :
             {std::pair{"remove contact pair", "DELETE FROM contacts WHERE (owner_id = ? AND contact_id = ?) OR "
                                               "(owner_id = ? AND contact_id = ?)"},
              std::pair{"remove introductions", "DELETE FROM introductions WHERE (owner_id = ? AND target_id = ?) OR "
                                                "(owner_id = ? AND target_id = ?)"},
              std::pair{"remove pending nudges", "DELETE FROM nudges WHERE delivered_at IS NULL AND "
                                                 "((sender_id = ? AND recipient_id = ?) OR "
                                                 "(sender_id = ? AND recipient_id = ?))"}})
            d->run(what, QString::fromLatin1(sql), {ownerId, other, other, ownerId});
        return true;
    });
}

bool Store::isContact(const QString& ownerId, const QString& contactId) {
    return d
        ->run("is contact", QStringLiteral("SELECT 1 FROM contacts WHERE owner_id = ? AND contact_id = ?"),
              {ownerId, contactId})
        .next();
}

// Counts delivered and undelivered nudges alike, with `sinceMs` itself included.
int Store::nudgesSentSince(const QString& senderId, qint64 sinceMs) {
    QSqlQuery& q = d->run("nudges sent",
                         QStringLiteral("SELECT COUNT(*) FROM nudges WHERE sender_id = ? AND created_at >= ?"),
                         {senderId, sinceMs});
    return q.next() ? q.value(0).toInt() : 0;
}

QString Store::addNudge(const QString& senderId, const QString& recipientId, const QString& message, qint64 nowMs) {
    const QString id = timeOrderedId("n_", nowMs);
    d->run("add nudge",
           QStringLiteral("INSERT INTO nudges (id, sender_id, recipient_id, message, created_at) VALUES (?, ?, ?, ?, ?)"),
           {id, senderId, recipientId, message, nowMs});
    return id;
}

// Returns the undelivered nudges, oldest first, and marks them delivered in the same transaction.
// They are marked before the caller has passed them on, so a nudge lost after this point does not
// come back. The sender's name is the one the recipient chose, then the sender's own nickname,
// then empty.
std::vector<Store::Nudge> Store::takeNudges(const QString& recipientId, qint64 nowMs) {
    return d->inTransaction("take nudges", [&] {
        QSqlQuery& q = d->run(
            "pending nudges",
            QStringLiteral("SELECT n.id, n.sender_id, COALESCE(c.nickname, a.nickname, ''), n.message, n.created_at "
                           "FROM nudges n JOIN accounts a ON a.id = n.sender_id "
                           "LEFT JOIN contacts c ON c.owner_id = n.recipient_id AND c.contact_id = n.sender_id "
                           "WHERE n.recipient_id = ? AND n.delivered_at IS NULL ORDER BY n.created_at, n.id"),
            {recipientId});
        std::vector<Nudge> out;
        // All rows are copied before the first UPDATE, since running it finishes the SELECT.
        while (q.next())
            out.push_back(Nudge{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                q.value(3).toString(), q.value(4).toLongLong()});
        for (const Nudge& n : out)
            d->run("deliver nudge", QStringLiteral("UPDATE nudges SET delivered_at = ? WHERE id = ?"), {nowMs, n.id});
        return out;
    });
}

// The device count is the number of refresh tokens that are neither used nor expired at `nowMs`. A
// NULL last_seen_at is read as 0.
std::vector<Store::AccountSummary> Store::accounts(qint64 nowMs) {
    QSqlQuery& q = d->run(
        "accounts",
        QStringLiteral("SELECT a.id, a.nickname, a.created_at, a.last_seen_at, "
                       "(SELECT COUNT(*) FROM refresh_tokens t "
                       " WHERE t.account_id = a.id AND t.used = 0 AND t.expires_at > ?), "
                       "(SELECT COUNT(*) FROM contacts c WHERE c.owner_id = a.id) "
                       "FROM accounts a ORDER BY a.created_at, a.id"),
        {nowMs});
    std::vector<AccountSummary> out;
    while (q.next())
        out.push_back(AccountSummary{q.value(0).toString(), q.value(1).toString(), q.value(2).toLongLong(),
                                     q.value(3).toLongLong(), q.value(4).toInt(), q.value(5).toInt()});
    return out;
}

// Deletes the account and every row that refers to it, or returns false if there is none. The
// schema declares no foreign keys, so nothing is removed by itself: a new table that holds account
// ids needs an entry in this list.
bool Store::removeAccount(const QString& accountId) {
    return d->inTransaction("remove account", [&] {
        if (!d->run("account to remove", QStringLiteral("SELECT 1 FROM accounts WHERE id = ?"), {accountId}).next())
            return false;
        for (const auto& [what, sql] : {
                 std::pair{"remove tokens", "DELETE FROM refresh_tokens WHERE account_id = ?"},
                 std::pair{"remove drinks", "DELETE FROM drink_logs WHERE account_id = ?"},
                 std::pair{"remove contacts", "DELETE FROM contacts WHERE owner_id = ? OR contact_id = ?"},
                 std::pair{"remove introductions", "DELETE FROM introductions WHERE owner_id = ? OR target_id = ?"},
                 std::pair{"remove nudges", "DELETE FROM nudges WHERE sender_id = ? OR recipient_id = ?"},
                 std::pair{"remove invites", "DELETE FROM invites WHERE used_by = ? OR used_by = ?"},
                 std::pair{"remove account", "DELETE FROM accounts WHERE id = ?"},
             }) {
            const QString text = QString::fromLatin1(sql);
            // Statements that test two columns need the id twice, and the number of question marks
            // decides how many values are bound. Removing contacts, for example, also takes the
            // account out of other people's lists.
            if (text.count(u'?') == 2)
                d->run(what, text, {accountId, accountId});
            else
                d->run(what, text, {accountId});
        }
        return true;
    });
}

// activeDevices counts accounts with at least one live token, not tokens, so several tokens of one
// account add 1. Each result is read before the next statement runs.
Store::Counts Store::counts(qint64 nowMs) {
    Counts c;
    QSqlQuery& a = d->run("count accounts", QStringLiteral("SELECT COUNT(*) FROM accounts"), {});
    if (a.next()) c.accounts = a.value(0).toLongLong();
    QSqlQuery& s = d->run("count devices",
                         QStringLiteral("SELECT COUNT(DISTINCT account_id) FROM refresh_tokens "
                                        "WHERE used = 0 AND expires_at > ?"),
                         {nowMs});
    if (s.next()) c.activeDevices = s.value(0).toLongLong();
    return c;
}

// Goes through run(), so on PostgreSQL a dropped connection is reopened along the way and the
// answer can be true again right after a database restart.
bool Store::healthy() {
    try {
        return d->run("health", QStringLiteral("SELECT 1"), {}).next();
    } catch (const DatabaseError&) {
        return false;
    }
}

bool Store::isPostgres() const {
    return d->postgres;
}

// Closes the connection but leaves it registered under its name; the destructor removes it.
// Calling this before open() or twice does no harm.
void Store::close() {
    d->forget();
    if (!d->connection.isEmpty() && QSqlDatabase::contains(d->connection))
        QSqlDatabase::database(d->connection, false).close();
}

namespace {

sqlite3* sqliteHandle(const QSqlDatabase& db) {
    const QVariant handle = db.driver()->handle();
    // The type name is checked before the cast, since handle() returns a different pointer type
    // for other drivers. The pointer belongs to Qt's connection, so it must not be closed here and
    // is good only while that stays open.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

// Copies every page of `from` into `to` in one step (a consistent snapshot of a live database:
// SQLite's online backup).
QString copyDatabase(sqlite3* from, sqlite3* to) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) return QString::fromUtf8(sqlite3_errmsg(to));
    int rc = SQLITE_OK;
    // A busy or locked database is tried again after 25 ms, up to 200 times, about 5 seconds of
    // waiting in all. Any other result, success included, ends the loop.
    for (int attempt = 0; attempt < 200; ++attempt) {
        rc = sqlite3_backup_step(backup, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
        sqlite3_sleep(25);
    }
    // Must be called after a failure too, as it releases what the backup holds on both databases.
    // The result is judged from the last step, where SQLITE_DONE means that every page was copied.
    sqlite3_backup_finish(backup);
    return rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errstr(rc));
}

}  // namespace

QString Store::backupTo(const QString& file) {
    if (d->postgres) return QStringLiteral("PostgreSQL 的数据请用 pg_dump 备份（见 README）");
    sqlite3* live = sqliteHandle(d->db());
    if (!live) return QStringLiteral("无法取得 SQLite 连接");
    // An existing file is refused, because the copy would otherwise replace the contents of
    // whatever database lies there.
    if (QFile::exists(file)) return QStringLiteral("%1 已存在").arg(file);
    sqlite3* copy = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. The message is read from it
        // first, and then it still has to be closed.
        const QString e = QString::fromUtf8(sqlite3_errmsg(copy));
        sqlite3_close(copy);
        return QStringLiteral("无法创建 %1：%2").arg(file, e);
    }
    QString error = copyDatabase(live, copy);
    sqlite3_close(copy);
    // The copy holds every account's sign-in and drinks: as private as the database itself.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    if (!error.isEmpty()) {
        // A partial copy is deleted, both so that it is not taken for a backup and because the
        // existence test above would block the next attempt.
        QFile::remove(file);
        return QStringLiteral("备份失败：%1").arg(error);
    }
    return {};
}

// Overwrites the whole live database with the copy, through the connection that is already open.
// No migration runs here: a copy with an older schema is brought up to date by the next open().
QString Store::restoreFrom(const QString& file) {
    if (d->postgres) return QStringLiteral("PostgreSQL 的数据请用 pg_restore 或 psql 恢复（见 README）");
    sqlite3* live = sqliteHandle(d->db());
    if (!live) return QStringLiteral("无法取得 SQLite 连接");
    sqlite3* copy = nullptr;
    // Read-only mode makes a missing file an error; with the create flag a mistyped name would
    // produce an empty database.
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &copy, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        const QString e = QString::fromUtf8(sqlite3_errmsg(copy));
        sqlite3_close(copy);
        return QStringLiteral("无法打开 %1：%2").arg(file, e);
    }
    // Only a copy of this server's own database replaces it.
    sqlite3_stmt* check = nullptr;
    // MAX over an empty version table is NULL, which reads as 0 and is refused. With two
    // migrations known, versions 1 and 2 pass, while 3 is refused because this program does not
    // know that schema.
    const bool ours = sqlite3_prepare_v2(copy, "SELECT MAX(version) FROM schema_migrations", -1, &check, nullptr) ==
                          SQLITE_OK &&
                      sqlite3_step(check) == SQLITE_ROW && sqlite3_column_int(check, 0) >= 1 &&
                      sqlite3_column_int(check, 0) <= int(kMigrations.size());
    // The statement has to be finalized before sqlite3_close(), which refuses to close a
    // connection with open statements. If preparing failed, `check` is null and this does nothing.
    sqlite3_finalize(check);
    QString error = ours ? copyDatabase(copy, live) : QStringLiteral("%1 不是 tidelo-server 的备份").arg(file);
    sqlite3_close(copy);
    return error;
}

}  // namespace tidelo::server
