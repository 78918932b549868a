// The floor for a one-shot command: a Qt Core program that opens an SQLite file, writes one row
// in a transaction and prints a line.
#include <QCoreApplication>
#include <QTextStream>
#include <sqlite3.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    sqlite3* db = nullptr;
    if (sqlite3_open(argv[1], &db) != SQLITE_OK) return 1;
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE IF NOT EXISTS t(k TEXT PRIMARY KEY, v INTEGER);"
                     "BEGIN IMMEDIATE; INSERT OR REPLACE INTO t VALUES('today_ml', 250); COMMIT;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    QTextStream(stdout) << QString::fromUtf8("今日已喝 250ml") << "\n";
    return 0;
}
