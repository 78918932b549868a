#include <QCoreApplication>

#include "cli/cli.h"

int main(int argc, char** argv) {
    QCoreApplication::setOrganizationName(QStringLiteral("Tidelo"));
    QCoreApplication::setApplicationName(QStringLiteral("Tidelo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TIDELO_VERSION));
    // Until the desktop window lands, running without a command explains the command line.
    return tidelo::runCli(argc, argv);
}
