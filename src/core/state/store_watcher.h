#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

namespace tidelo {

class Database;

// Tells a long-running process (the desktop app) that another process (the command line, a
// second copy) committed to the store, so what it shows can be read again. It listens for file
// changes of the database and its write-ahead log and then compares SQLite's data version, which
// moves only for other connections' commits: nothing is polled while nothing happens, and the
// process's own writes never trigger a reload.
class StoreWatcher : public QObject {
    Q_OBJECT
public:
    explicit StoreWatcher(Database& database, QObject* parent = nullptr);

    // Compares the data version now (also called when the window becomes active).
    void check();

signals:
    // Another process changed the store since the last check.
    void changedElsewhere();

private:
    void watchFiles();

    Database& database_;
    QFileSystemWatcher files_;
    // Several file events of one commit come as one check.
    QTimer settle_;
    // Where file events are not available, a slow look instead.
    QTimer poll_;
    qint64 version_ = 0;
};

}  // namespace tidelo
