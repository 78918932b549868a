#include "platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "tidelo_install_layout.h"
#include "utils/log.h"

namespace tidelo::Autostart {

namespace {

// One argument of an Exec line: quoted when it holds anything the desktop would split or expand,
// with the characters that stay special inside quotes escaped; "%" is doubled everywhere.
QString execArgument(const QString& argument) {
    // The path /opt/My $App/50% becomes "/opt/My \$App/50%%": the space asks for quotes, the
    // dollar sign is escaped and the percent sign doubled. An empty argument is quoted too, or it
    // would vanish from the line.
    QString escaped;
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
            escaped += u'\\';
            needsQuotes = true;
        } else if (c.isSpace() || QStringLiteral("'><~|&;*?#()").contains(c)) {
            needsQuotes = true;
        }
        escaped += c;
    }
    escaped.replace(u'%', QStringLiteral("%%"));
    return needsQuotes ? QStringLiteral("\"%1\"").arg(escaped) : escaped;
}

}  // namespace

QString loginProgram(const QString& program) {
    // Beside the window's program in the build folder; in an installed tree the window is a helper
    // (libexec/tidelo) and the launcher is in bin.
    const QDir dir = QFileInfo(program).dir();
    for (const QString& place : {QStringLiteral("tidelo"), QStringLiteral(TIDELO_BIN_FROM_HELPERS "/tidelo")}) {
        const QFileInfo launcher(dir, place);
        if (launcher.isFile() && launcher.isExecutable()) return QDir::cleanPath(launcher.absoluteFilePath());
    }
    return program;
}

#if !defined(Q_OS_MACOS)
bool available() {
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    return true;
#else
    return false;
#endif
}
#endif

QString entryPath() {
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty() || QDir::isRelativePath(configHome))
        configHome = QDir::homePath() + QStringLiteral("/.config");
    return configHome + QStringLiteral("/autostart/tidelo.desktop");
}

#if !defined(Q_OS_MACOS)
bool isEnabled() { return available() && QFileInfo::exists(entryPath()); }
#endif

QString chosenDataDir(const QString& dataDir) {
    if (dataDir.isEmpty()) return {};
    const QString standard = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(dataDir) == QDir(standard) ? QString() : QDir(dataDir).absolutePath();
}

QByteArray entryText(const QString& program, const QString& dataDir) {
    const QString chosen = chosenDataDir(dataDir);
    const QString folder =
        chosen.isEmpty() ? QString() : QStringLiteral(" --data-dir %1").arg(execArgument(chosen));
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=润汀记\n"
               "Comment=在后台提醒你喝水\n"
               "Exec=%1%2 --background\n"
               "Icon=tidelo\n"
               "Terminal=false\n"
               "NoDisplay=true\n"
               "X-GNOME-Autostart-enabled=true\n")
        .arg(execArgument(program), folder)
        .toUtf8();
}

namespace {

// The Exec line of an entry's text, without "Exec=" (empty when there is none).
QString execLine(const QByteArray& text) {
    for (const QString& line : QString::fromUtf8(text).split(u'\n')) {
        if (line.startsWith(QLatin1String("Exec="))) return line.mid(5);
    }
    return {};
}

// The first argument of `exec` as execArgument wrote it: quoted with \" \` \$ \\ inside, or
// bare up to the next space; "%%" back to "%".
QString firstExecArgument(const QString& exec) {
    QString argument;
    if (exec.startsWith(u'"')) {
        for (qsizetype i = 1; i < exec.size() && exec.at(i) != u'"'; ++i) {
            if (exec.at(i) == u'\\' && i + 1 < exec.size()) ++i;
            argument += exec.at(i);
        }
    } else {
        argument = exec.section(u' ', 0, 0);
    }
    return argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

}  // namespace

QString entryProgram(const QByteArray& text) {
    const QString exec = execLine(text);
    return exec.isEmpty() ? QString() : firstExecArgument(exec);
}

QString entryDataDir(const QByteArray& text) {
    const QString exec = execLine(text);
    const qsizetype at = exec.indexOf(QLatin1String(" --data-dir "));
    return at < 0 ? QString() : firstExecArgument(exec.mid(at + 12));
}

#if !defined(Q_OS_MACOS)
bool repairEntry(const QString& program) {
    QFile file(entryPath());
    if (!available() || !file.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = file.readAll();
    file.close();
    const QFileInfo named(entryProgram(text));
    if (named.fileName().isEmpty() || (named.isFile() && named.isExecutable())) return false;
    log::line(QStringLiteral("Autostart: the entry's program %1 is gone; written again for %2").arg(named.filePath(), program));
    // The folder it started stays with it.
    return setEnabled(true, program, entryDataDir(text));
}

bool setEnabled(bool on, const QString& program, const QString& dataDir) {
    if (!available()) return false;
    const QString path = entryPath();
    if (!on) {
        if (!QFileInfo::exists(path) || QFile::remove(path)) return true;
        log::line(QStringLiteral("Autostart: cannot remove %1").arg(path));
        return false;
    }
    QSaveFile file(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !file.open(QIODevice::WriteOnly) ||
        file.write(entryText(program, dataDir)) < 0 || !file.commit()) {
        log::line(QStringLiteral("Autostart: cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    log::line(QStringLiteral("Autostart: entry written to %1").arg(path));
    return true;
}
#endif

bool removeFor(const QString& dataDir) {
    const QString path = entryPath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return true;  // no entry
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    // The entry names the folder the way entryText writes it: the same --data-dir argument, or
    // none for the default folder.
    const QString chosen = chosenDataDir(dataDir);
    QString exec;
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(QLatin1String("Exec="))) exec = line;
    }
    const QString named = QStringLiteral(" --data-dir %1 ").arg(execArgument(chosen));
    const bool ours = chosen.isEmpty() ? !exec.contains(QLatin1String(" --data-dir ")) : exec.contains(named);
    if (!ours) return true;
    if (QFile::remove(path)) {
        log::line(QStringLiteral("Autostart: entry %1 removed").arg(path));
        return true;
    }
    log::line(QStringLiteral("Autostart: cannot remove %1").arg(path));
    return false;
}

}  // namespace tidelo::Autostart
