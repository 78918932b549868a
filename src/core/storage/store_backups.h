#pragma once

#include <QDateTime>
#include <QLockFile>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tidelo {

class Clock;
class Database;

// Copies of the store in the data folder's "backups" folder, named by the local time they were
// taken ("tidelo-2026-03-05-090000.db"), so name order is time order. Only the newest kKeep are
// kept. Every copy goes through SQLite's online backup of the open connection, so it is a
// consistent store even while the app or a command writes to it.
class StoreBackups {
public:
    static constexpr int kKeep = 7;

    StoreBackups(Database& db, QString dataDir, Clock& clock);

    QString folder() const;
    // The backups present, oldest first (full paths).
    QStringList list() const;

    // Takes a backup now and drops the oldest beyond kKeep. Returns its path. Throws StoreError.
    QString backupNow();
    // The day's backup when none was taken today yet; nothing otherwise.
    std::optional<QString> dailyBackup();

    // Puts the store in `file` back in place of the current one: the file is checked first (it
    // must open as a store of this app, undamaged), the current store is backed up, then the
    // content is replaced through the live connection (safe for other processes holding the
    // store open; they reload as after any other commit). Returns the backup of the replaced
    // store. Throws StoreError and then leaves the store as it was.
    QString restore(const QString& file);

    // Removes what a backup or a restore that was killed halfway left in the folder (a copy
    // "….db.part", the staged ".restoring.db" and its "-wal", "-shm", "-journal"), unless one is
    // running in another process right now (then they are left for the next start).
    void removeLeftovers();

private:
    // Held while a backup or a restore writes its temporary files, so that another process's
    // removeLeftovers() never takes them for leftovers. Nested holds are one.
    class Busy;

    QString newName(const QDateTime& at) const;
    void rotate();
    QString lockPath() const;

    Database& db_;
    QString dataDir_;
    Clock& clock_;
    std::unique_ptr<QLockFile> lock_;
    int busy_ = 0;
};

}  // namespace tidelo
