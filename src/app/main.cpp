#include <QCoreApplication>
#include <QtQml/qqmlextensionplugin.h>

#include "app/desktop_app.h"

// The QML module is a static plugin: only the executable that links it imports it.
Q_IMPORT_QML_PLUGIN(TideloPlugin)

// `tidelo-desktop`, the window; `tidelo` without a command starts it (see cli/desktop_launch.h).
int main(int argc, char** argv) {
    QCoreApplication::setOrganizationName(QStringLiteral("Tidelo"));
    QCoreApplication::setApplicationName(QStringLiteral("Tidelo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TIDELO_VERSION));
    return tidelo::runDesktopApp(argc, argv);
}
