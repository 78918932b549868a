#pragma once

#include <QString>
#include <QStringList>

// Where the app keeps things on this machine. On Linux the freedesktop folders: the data in
// $XDG_DATA_HOME/tidelo, the log and the window's place in $XDG_STATE_HOME/tidelo, the
// single-instance socket in $XDG_RUNTIME_DIR. On macOS the data stays in Application Support.
namespace tidelo::folders {

// The data folder when neither --data-dir nor TIDELO_DATA_DIR names one (only the path: nothing
// is moved or made).
QString defaultDataDir();
// The folder to use when none is named: on Linux the folder earlier versions used
// ($XDG_DATA_HOME/Tidelo/Tidelo) is first moved to defaultDataDir() when there is one (see
// moveLegacyFolder; what that did waits in takeMoveLog() for the log), and stays in use where it
// could not be moved.
QString useDefaultDataDir();
// The default folder or the earlier versions' one: the person's own data (its keychain entries,
// the app's well-known bus name).
bool isDefaultDataDir(const QString& dir);

// Where the log and the window's state go for this data folder: $XDG_STATE_HOME/tidelo for the
// default one; a folder given on the command line keeps its own (it is a separate install, and
// its log must not mix with the default one's).
QString stateDirFor(const QString& dataDir);

// The folder for the single-instance socket: $XDG_RUNTIME_DIR, empty where there is none.
QString runtimeDir();

// Moves the data folder of earlier versions, `legacy`, to `dataDir` (a rename: nothing is copied,
// so nothing can be there twice) when `dataDir` does not exist yet or is empty; then the log and
// window.ini that lived beside the data go to `stateDir`. A `dataDir` that already holds data is
// never touched and the old folder is left where it is. Returns the lines for the log (none when
// there was nothing to do). `usedDir` is set to the folder to use: `dataDir`, or `legacy` when it
// could not be moved (so the data is never left behind for an empty folder).
QStringList moveLegacyFolder(const QString& legacy, const QString& dataDir, const QString& stateDir,
                             QString* usedDir);

// What the default folder's move did in this process, once (then empty).
QStringList takeMoveLog();

}  // namespace tidelo::folders
