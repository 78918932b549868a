/*
 * Sets owner-only permission bits through QFile and reports the outcome as a bool; a file that
 * does not exist counts as success.
 */
#include "utils/owner_only.h"

#include <QFile>
#include <QFileInfo>

namespace tidelo::ownerOnly {

bool restrictFolder(const QString& path) {
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool restrictFile(const QString& path) {
    if (!QFileInfo::exists(path)) return true;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

}  // namespace tidelo::ownerOnly
