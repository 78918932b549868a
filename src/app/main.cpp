#include <QCoreApplication>

#include "app/desktop_app.h"
#include "tidelo_qml_modules.h"

// `tidelo-desktop`, the window; `tidelo` without a command starts it (see launcher/main.cpp).
int main(int argc, char** argv) {
    tidelo::linkQmlModules();
    QCoreApplication::setOrganizationName(QStringLiteral("Tidelo"));
    QCoreApplication::setApplicationName(QStringLiteral("Tidelo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TIDELO_VERSION));
    return tidelo::runDesktopApp(argc, argv);
}
