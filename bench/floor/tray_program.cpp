// The floor for the app waiting in the background: a Qt GUI program on the desktop's display
// that is on the session bus under a name of its own, as a tray icon's program is, and does
// nothing else.
#include <QDBusConnection>
#include <QGuiApplication>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QDBusConnection::sessionBus().registerService(
        QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid()));
    return app.exec();
}
