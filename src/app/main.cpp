#include <QCoreApplication>

#include "cli/cli.h"

int main(int argc, char** argv) {
    QCoreApplication::setOrganizationName(QStringLiteral("Tidelo"));
    QCoreApplication::setApplicationName(QStringLiteral("Tidelo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TIDELO_VERSION));
    return tidelo::runCli(argc, argv);
}
