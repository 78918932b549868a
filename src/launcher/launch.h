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

// Replaces this process with `program`, found in this program's own folder, with the same
// arguments and the same process id; argv[0] stays as typed, so the process still shows as
// `tidelo` and the window keeps the window-manager class a desktop file knows it by. Returns only
// when that fails, with the exit status to end with (the reason is printed).
int execSibling(const char* program, char** argv);

}  // namespace tidelo
