#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace tidelo {

// Every storage failure (unreadable file, newer schema, full disk, type mismatch) is a StoreError.
// The message is meant for the user as it stands.
class StoreError : public std::runtime_error {
public:
    explicit StoreError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

class Database;

// A prepared statement borrowed from the database's cache; reset when it goes out of scope.
class Statement {
public:
    Statement(Database& db, sqlite3_stmt* stmt);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const QString& value);
    Statement& bind(int index, qint64 value);
    Statement& bind(int index, int value) { return bind(index, static_cast<qint64>(value)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, const QByteArray& blob);
    Statement& bindNull(int index);

    // Steps once; true while a row is available.
    bool next();
    // Runs a statement that returns no rows.
    void run();

    bool isNull(int column) const;
    int columnType(int column) const;
    QString text(int column) const;
    // The text as stored (UTF-8), valid until the next step: for reads of many rows that need
    // no QString of each.
    QByteArrayView utf8(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    QByteArray blob(int column) const;

private:
    Database& db_;
    sqlite3_stmt* stmt_;
};

// One SQLite file in WAL mode shared by the preference store and the object store.
// The app and the command line may open the same file at once; SQLite serialises writers. An
// object and its statements belong to the thread that made it (the connection takes no lock).
class Database : public QObject {
    Q_OBJECT

public:
    // Newest schema this build understands. A file written by a newer build is refused, never touched.
    static constexpr int kSchemaVersion = 3;

    // Opens (creating when absent) and migrates. Throws StoreError with a user-facing message.
    explicit Database(const QString& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const QString& path() const { return path_; }
    Statement prepare(const char* sql);
    void exec(const char* sql);
    [[noreturn]] void fail(const QString& what) const;
    // Changes whenever another connection (another process) commits to the file; a process
    // compares it with its last reading to learn whether what it shows is still current.
    qint64 dataVersion();
    // The schema version the file is at (PRAGMA user_version).
    int schemaVersion() { return userVersion(); }

    // Nested scopes join the outermost transaction; only the outermost commits.
    // A scope left without commit() (an exception) rolls the whole transaction back.
    class Transaction {
    public:
        explicit Transaction(Database& db);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        Database& db_;
        bool done_ = false;
    };

    template <typename F>
    void transaction(F&& body) {
        Transaction t(*this);
        body();
        t.commit();
    }

private:
    friend class Statement;
    void migrate();
    int userVersion();
    void checkVersion(int version) const;

    QString path_;
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
    int depth_ = 0;
    bool rollbackOnly_ = false;
};

}  // namespace tidelo
