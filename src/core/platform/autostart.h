#pragma once

#include <QByteArray>
#include <QString>

namespace tidelo {

// Starting with the desktop session, in the background (`tidelo --background`: the reminders and
// no window). On Linux an XDG autostart entry; on macOS 13 and later a login item, the launch
// agent the app bundle carries (Contents/Library/LaunchAgents), registered with the system
// (autostart_macos.mm). The entry itself is the setting, so a user who removes it by hand (or in
// the system's settings) sees the switch off.
namespace Autostart {

// Whether this platform has it (on macOS: 13 or later, running from the app bundle).
bool available();
// The launch agent's file name inside the bundle, on macOS.
inline constexpr char kMacAgentPlist[] = "app.tidelo.background.plist";
// $XDG_CONFIG_HOME/autostart/tidelo.desktop, with ~/.config when the variable is unset or not
// an absolute path.
QString entryPath();
bool isEnabled();
// Writes (on) or removes (off) the entry, for the program at `program` on the data folder
// `dataDir` (empty: the default one; on macOS the bundle's agent names its program itself); false
// (and a log line) when that failed.
bool setEnabled(bool on, const QString& program, const QString& dataDir = {});
// The entry's text for `program`, with `--data-dir DIR` when a folder other than the default is
// given, so the app started at login opens the folder it was set up with.
QByteArray entryText(const QString& program, const QString& dataDir = {});
// `dataDir` when it is not the platform's default data folder, else empty: what the entry names.
QString chosenDataDir(const QString& dataDir);
// Removes the entry when it starts the app on `dataDir` (a full reset of that folder); an entry
// for another folder stays. False only when a matching entry could not be removed.
bool removeFor(const QString& dataDir);
// What the entry starts for the program at `program`: the `tidelo` launcher beside it where there
// is one (as the desktop entry starts the app, so the window's process gets the launcher's
// settings and the name a desktop knows it by), else `program` itself.
QString loginProgram(const QString& program);
// An entry whose program is gone (earlier versions installed the window's program in bin, where
// an entry may name it; it now lives in libexec/tidelo) is written again for `program`; an entry
// whose program still runs is left as the person made it. True when it was rewritten.
bool repairEntry(const QString& program);
// The program an entry's text starts ("" when it names none).
QString entryProgram(const QByteArray& text);
// The data folder an entry's text starts the app on (its --data-dir argument), empty for none.
QString entryDataDir(const QByteArray& text);

}  // namespace Autostart

}  // namespace tidelo
