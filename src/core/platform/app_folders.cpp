#include "platform/app_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <filesystem>
#include <system_error>

namespace tidelo::folders {

namespace {

// Files that belong in the state folder, which earlier versions kept with the data.
constexpr const char* kStateFiles[] = {"tidelo.log", "window.ini"};

QString xdgHome(const char* variable, const QString& fallbackUnderHome) {
    const QString value = qEnvironmentVariable(variable);
    // The freedesktop rules: a relative path in the variable is to be ignored.
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
    return QDir::home().filePath(fallbackUnderHome);
}

QMutex& moveMutex() {
    static QMutex mutex;
    return mutex;
}

QStringList& pendingMoveLog() {
    static QStringList lines;
    return lines;
}

bool isEmptyDir(const QString& path) {
    const QDir dir(path);
    return dir.exists() && dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

bool renamePath(const QString& from, const QString& to, QString* error) {
    std::error_code code;
    // rename(2): atomic on one file system, and it replaces only an empty folder.
    std::filesystem::rename(std::filesystem::path(from.toStdString()), std::filesystem::path(to.toStdString()), code);
    if (code && error) *error = QString::fromStdString(code.message());
    return !code;
}

}  // namespace

QString defaultDataDir() {
#if defined(Q_OS_MACOS)
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
#else
    return QDir(xdgHome("XDG_DATA_HOME", QStringLiteral(".local/share"))).filePath(QStringLiteral("tidelo"));
#endif
}

namespace {

QString legacyDataDir() {
    return QDir(xdgHome("XDG_DATA_HOME", QStringLiteral(".local/share"))).filePath(QStringLiteral("Tidelo/Tidelo"));
}

}  // namespace

QString useDefaultDataDir() {
    const QString dataDir = defaultDataDir();
#if defined(Q_OS_MACOS)
    return dataDir;
#else
    // Once moved, the old folder is gone and this is one look at a path that is not there.
    QMutexLocker lock(&moveMutex());
    QString used;
    for (const QString& line : moveLegacyFolder(legacyDataDir(), dataDir, stateDirFor(dataDir), &used))
        if (!pendingMoveLog().contains(line)) pendingMoveLog().append(line);
    return used;
#endif
}

bool isDefaultDataDir(const QString& dir) {
#if defined(Q_OS_MACOS)
    return QDir(dir) == QDir(defaultDataDir());
#else
    return QDir(dir) == QDir(defaultDataDir()) || QDir(dir) == QDir(legacyDataDir());
#endif
}

QString stateDirFor(const QString& dataDir) {
#if defined(Q_OS_MACOS)
    return dataDir;
#else
    const QString dataHome = xdgHome("XDG_DATA_HOME", QStringLiteral(".local/share"));
    if (QDir(dataDir) != QDir(QDir(dataHome).filePath(QStringLiteral("tidelo")))) return dataDir;
    return QDir(xdgHome("XDG_STATE_HOME", QStringLiteral(".local/state"))).filePath(QStringLiteral("tidelo"));
#endif
}

QString runtimeDir() {
    const QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir) || !QFileInfo(dir).isDir()) return {};
    return dir;
}

QStringList moveLegacyFolder(const QString& legacy, const QString& dataDir, const QString& stateDir,
                             QString* usedDir) {
    QStringList lines;
    if (usedDir) *usedDir = dataDir;
    if (!QFileInfo(legacy).isDir()) return lines;
    if (QFileInfo::exists(dataDir) && !isEmptyDir(dataDir)) {
        lines << QStringLiteral("Folders: %1 already holds data; the old folder %2 is left as it is").arg(dataDir, legacy);
        return lines;
    }
    QDir().mkpath(QFileInfo(dataDir).absolutePath());
    QString error;
    if (!renamePath(legacy, dataDir, &error)) {
        // Another process may have moved it a moment ago; otherwise the old folder stays in use.
        if (QFileInfo(legacy).isDir()) {
            if (usedDir) *usedDir = legacy;
            lines << QStringLiteral("Folders: cannot move %1 to %2 (%3); using it where it is").arg(legacy, dataDir, error);
        }
        return lines;
    }
    lines << QStringLiteral("Folders: moved the data folder %1 to %2").arg(legacy, dataDir);
    // The parent ("Tidelo") held only this folder; it goes if nothing else is in it.
    QDir().rmdir(QFileInfo(legacy).absolutePath());
    if (QDir(stateDir) != QDir(dataDir)) {
        for (const char* name : kStateFiles) {
            const QString from = QDir(dataDir).filePath(QLatin1String(name));
            const QString to = QDir(stateDir).filePath(QLatin1String(name));
            if (!QFileInfo::exists(from) || QFileInfo::exists(to)) continue;
            QDir().mkpath(stateDir);
            if (renamePath(from, to, &error))
                lines << QStringLiteral("Folders: moved %1 to %2").arg(from, to);
            else
                lines << QStringLiteral("Folders: cannot move %1 to %2 (%3)").arg(from, to, error);
        }
    }
    return lines;
}

QStringList takeMoveLog() {
    QMutexLocker lock(&moveMutex());
    QStringList lines;
    lines.swap(pendingMoveLog());
    return lines;
}

}  // namespace tidelo::folders
