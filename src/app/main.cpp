#include <QCoreApplication>

#include "app/desktop_app.h"
// The QML modules are static plugins: only the executable that links them imports them.
#include "tidelo_qml_plugins.h"

// `tidelo-desktop`, the window; `tidelo` without a command starts it (see cli/desktop_launch.h).
int main(int argc, char** argv) {
    QCoreApplication::setOrganizationName(QStringLiteral("Tidelo"));
    QCoreApplication::setApplicationName(QStringLiteral("Tidelo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TIDELO_VERSION));
    return tidelo::runDesktopApp(argc, argv);
}
