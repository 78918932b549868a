/*
 * File events start the settle timer; its timeout, or that of the poll timer, runs check(), which
 * compares the data version with version_ and emits the signal on a difference.
 */
#include "state/store_watcher.h"

#include <QFileInfo>

#include "storage/database.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

StoreWatcher::StoreWatcher(Database& database, QObject* parent) : QObject(parent), database_(database) {
    version_ = database_.dataVersion();
    settle_.setSingleShot(true);
    settle_.setInterval(100);
    connect(&settle_, &QTimer::timeout, this, &StoreWatcher::check);
    // start() restarts a running timer, so the check comes 100 ms after the last event of a burst.
    connect(&files_, &QFileSystemWatcher::fileChanged, this, [this] { settle_.start(); });
    poll_.setInterval(1000);
    connect(&poll_, &QTimer::timeout, this, &StoreWatcher::check);
    watchFiles();
}

void StoreWatcher::watchFiles() {
    // The log is kept between processes, but a file that was replaced drops out of the watch.
    for (const QString& path : {database_.path(), database_.path() + QStringLiteral("-wal")}) {
        if (QFileInfo::exists(path) && !files_.files().contains(path)) files_.addPath(path);
    }
    if (files_.files().isEmpty()) {
        if (!poll_.isActive()) poll_.start();
    } else {
        poll_.stop();
    }
}

void StoreWatcher::check() {
    watchFiles();
    qint64 version = 0;
    try {
        version = database_.dataVersion();
    } catch (...) {
        log::line(QStringLiteral("StoreWatcher: %1").arg(describeException(std::current_exception())));
        // version_ stays as it was, so a later check still notices the change.
        return;
    }
    if (version == version_) return;
    // Stored before the signal, so a slot that calls check() does not set it off again.
    version_ = version;
    emit changedElsewhere();
}

}  // namespace tidelo
