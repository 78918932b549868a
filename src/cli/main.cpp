#include <QCoreApplication>

#include "cli/cli.h"
#include "cli/desktop_launch.h"

// `tidelo COMMAND ...` runs a command headless on the store; `tidelo` alone (or with window
// options only) becomes the desktop app, which is a program of its own.
int main(int argc, char** argv) {
    if (tidelo::wantsDesktopApp(argc, argv)) return tidelo::openDesktopApp(argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tidelo"));
    QCoreApplication::setApplicationName(QStringLiteral("Tidelo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TIDELO_VERSION));
    return tidelo::runCli(argc, argv);
}
