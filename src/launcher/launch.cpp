#include "launcher/launch.h"

#include <unistd.h>

#include "tidelo_install_layout.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

// Plain C library calls only (no std::string): the launcher loads no C++ runtime.
namespace tidelo {

namespace {

// This program's own file, links resolved, into `path`; false when the system does not say.
bool executablePath(char (&path)[PATH_MAX]) {
#ifdef __APPLE__
    char raw[PATH_MAX];
    uint32_t size = sizeof raw;
    return _NSGetExecutablePath(raw, &size) == 0 && realpath(raw, path) != nullptr;
#else
    // readlink writes no terminator, so one byte is held back for it.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    return true;
#endif
}

}  // namespace

const char* withDesktopHeapTunables(const char* tunables, char (&buffer)[1024]) {
    static constexpr const char* ours[][2] = {
        {"glibc.malloc.hugetlb", "=1"},
        {"glibc.malloc.mmap_threshold", "=8388608"},
    };
    // n is the length the text needs, even when it was cut, so 1024 or more means it did not fit
    // and the result is null.
    int n = std::snprintf(buffer, sizeof buffer, "%s", tunables ? tunables : "");
    bool added = false;
    for (const auto& [name, value] : ours) {
        if (tunables && std::strstr(tunables, name)) continue;
        if (n < 0 || n >= int(sizeof buffer)) return nullptr;
        n += std::snprintf(buffer + n, sizeof buffer - std::size_t(n), "%s%s%s", n > 0 ? ":" : "", name, value);
        added = true;
    }
    return added && n > 0 && n < int(sizeof buffer) ? buffer : nullptr;
}

int execSibling(const char* program, char** argv) {
    char path[PATH_MAX];
    char* slash = executablePath(path) ? std::strrchr(path, '/') : nullptr;
    // Beside this program (the build folder, the helpers themselves), or in the helpers' folder
    // of an installed tree (bin/tidelo and libexec/tidelo/…).
    static constexpr const char* helpers = TIDELO_HELPERS_FROM_BIN "/";
    if (!slash || std::size_t(slash + 1 - path) + std::strlen(helpers) + std::strlen(program) >= sizeof path) {
        std::fprintf(stderr, "tidelo: 无法启动 %s：无法确定本程序的位置\n", program);
        return 1;
    }
    std::strcpy(slash + 1, program);
    if (access(path, X_OK) != 0) {
        std::strcpy(slash + 1, helpers);
        std::strcat(slash + 1, program);
    }
#ifdef __GLIBC__
    if (std::strcmp(program, "tidelo-desktop") == 0) {
        char buffer[1024];
        if (const char* tunables = withDesktopHeapTunables(std::getenv("GLIBC_TUNABLES"), buffer))
            setenv("GLIBC_TUNABLES", tunables, 1);
    }
#endif
    execv(path, argv);
    const int error = errno;
    std::fprintf(stderr, "tidelo: 无法启动 %s：%s\n", path, std::strerror(error));
    return 1;
}

}  // namespace tidelo
