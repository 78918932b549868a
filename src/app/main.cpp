#include <QCoreApplication>
#include <QtQml/qqmlextensionplugin.h>

#include "app/desktop_app.h"
#include "cli/cli.h"

// The QML module is a static plugin: only the executable that links it imports it.
Q_IMPORT_QML_PLUGIN(TideloPlugin)

// `tidelo` opens the window; `tidelo COMMAND ...` runs a command headless on the same store.
int main(int argc, char** argv) {
    QCoreApplication::setOrganizationName(QStringLiteral("Tidelo"));
    QCoreApplication::setApplicationName(QStringLiteral("Tidelo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TIDELO_VERSION));
    if (tidelo::wantsDesktopApp(argc, argv)) return tidelo::runDesktopApp(argc, argv);
    return tidelo::runCli(argc, argv);
}
