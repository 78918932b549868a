#pragma once

#include <QByteArray>
#include <QString>

namespace tidelo {

// Starting with the desktop session: an XDG autostart entry that runs the app in the background
// (`tidelo --background`: the reminders and no window). The entry itself is the setting, so a
// user who removes it by hand (or with the desktop's own tool) sees the switch off.
// On macOS a login item would do this; it is not offered there yet.
namespace Autostart {

// Whether this platform has it.
bool available();
// $XDG_CONFIG_HOME/autostart/tidelo.desktop, with ~/.config when the variable is unset or not
// an absolute path.
QString entryPath();
bool isEnabled();
// Writes (on) or removes (off) the entry, for the program at `program`; false (and a log line)
// when the file could not be written or removed.
bool setEnabled(bool on, const QString& program);
// The entry's text for `program`.
QByteArray entryText(const QString& program);

}  // namespace Autostart

}  // namespace tidelo
