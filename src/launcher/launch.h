#pragma once

#include <cstring>

namespace tidelo {

// True when the arguments ask for the desktop app (no command, or only its options: --data-dir
// DIR or --data-dir=DIR, --self-test, --background) rather than a command-line command.
inline bool wantsDesktopApp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--self-test") == 0 || std::strcmp(argv[i], "--background") == 0) continue;
        if (std::strcmp(argv[i], "--data-dir") == 0) {
            ++i;
            continue;
        }
        if (std::strncmp(argv[i], "--data-dir=", 11) == 0) continue;
        return false;
    }
    return true;
}

// The C library's tunables for the window's process: `tunables` (the GLIBC_TUNABLES it was
// given, maybe null) with the heap backed by huge pages and blocks of up to 8 MiB (a window's
// image) taken from that heap rather than mapped each on its own. The window builds its whole
// scene in its first fraction of a second, and each page of memory touched for the first time is
// a page fault: 5,500 of them to the first frame here, 3,200 with these settings, and a fifth less
// time to that frame (with transparent huge pages on request, the usual setting). The library
// already raises its threshold for mapping a block to the size of any mapped block freed, so a
// long-running process gets there anyway; this starts it there. The library reads these only as
// a process starts, so the launcher sets them for the program it becomes. A setting the person
// made stands; the command line gains nothing from them, its heap being small. The result is
// `buffer`, or null when there is nothing to add (leave the variable as it is).
const char* withDesktopHeapTunables(const char* tunables, char (&buffer)[1024]);

// Replaces this process with `program`, found in this program's own folder, with the same
// arguments and the same process id (the window's with the tunables above); argv[0] stays as
// typed, so the process still shows as `tidelo` and the window keeps the window-manager class a
// desktop file knows it by. Returns only
// when that fails, with the exit status to end with (the reason is printed).
int execSibling(const char* program, char** argv);

}  // namespace tidelo
