#include <QCoreApplication>

#include "cli/cli.h"
#include "launcher/launch.h"

// `tidelo-cli COMMAND ...` (what `tidelo COMMAND ...` becomes) runs a command headless on the
// store. Started without a command, it opens the window as `tidelo` does.
int main(int argc, char** argv) {
    if (tidelo::wantsDesktopApp(argc, argv)) return tidelo::execSibling("tidelo-desktop", argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tidelo"));
    QCoreApplication::setApplicationName(QStringLiteral("Tidelo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TIDELO_VERSION));
    return tidelo::runCli(argc, argv);
}
