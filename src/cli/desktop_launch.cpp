#include "cli/desktop_launch.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace tidelo {

namespace {

// This program's own file, links resolved; empty when the system does not say.
std::string executablePath() {
#ifdef __APPLE__
    char raw[PATH_MAX];
    uint32_t size = sizeof raw;
    if (_NSGetExecutablePath(raw, &size) != 0) return {};
    char resolved[PATH_MAX];
    return realpath(raw, resolved) ? std::string(resolved) : std::string();
#else
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, std::size_t(n));
#endif
}

}  // namespace

int openDesktopApp(char** argv) {
    const std::string self = executablePath();
    const std::size_t slash = self.rfind('/');
    if (slash == std::string::npos) {
        std::fprintf(stderr, "tidelo: 找不到桌面应用：无法确定本程序的位置\n");
        return 1;
    }
    const std::string app = self.substr(0, slash + 1) + "tidelo-desktop";
    // argv[0] stays as typed: the process still shows as `tidelo`, and the window keeps the
    // window-manager class a desktop file knows it by.
    execv(app.c_str(), argv);
    const int error = errno;
    std::fprintf(stderr, "tidelo: 无法启动桌面应用 %s：%s\n", app.c_str(), std::strerror(error));
    return 1;
}

}  // namespace tidelo
