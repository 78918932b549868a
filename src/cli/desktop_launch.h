#pragma once

#include <cstring>

namespace tidelo {

// True when the arguments ask for the desktop app (no command, or only its options: --data-dir
// DIR, --self-test, --background) rather than a command-line command.
inline bool wantsDesktopApp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--self-test") == 0 || std::strcmp(argv[i], "--background") == 0) continue;
        if (std::strcmp(argv[i], "--data-dir") == 0) {
            ++i;
            continue;
        }
        return false;
    }
    return true;
}

// The window is a program of its own beside `tidelo` (tidelo-desktop), so that a command never
// loads Qt Gui, Qml or Quick. This replaces the process with it, same arguments and same process
// id; it returns only when that fails, with the exit status to end with (the reason is printed).
int openDesktopApp(char** argv);

}  // namespace tidelo
