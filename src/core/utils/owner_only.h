#pragma once

#include <QString>

// The data folder holds health notes, the chat and the backend device id (which signs the device
// in): it and the files in it are the user's alone, whatever the umask.
namespace tidelo::ownerOnly {

// Makes the folder reachable by its owner only (0700). False when that could not be done.
bool restrictFolder(const QString& path);
// Makes the file readable and writable by its owner only (0600), when it exists. False when it
// exists and could not be changed.
bool restrictFile(const QString& path);

}  // namespace tidelo::ownerOnly
