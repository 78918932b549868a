// The floor for the app's first frame: a Qt Quick window with one line of text, on the same
// platform, that says so on its output and exits as soon as its first frame has been swapped.
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nWindow { width: 480; height: 860; visible: true; "
                      "Text { anchors.centerIn: parent; text: \"今日已喝 300ml\" } }",
                      QUrl());
    QObject* window = component.create();
    auto* quickWindow = qobject_cast<QQuickWindow*>(window);
    if (!quickWindow) return 1;
    QObject::connect(quickWindow, &QQuickWindow::frameSwapped, &app, [] {
        // Said at once, as tidelo's self-test says its first screen: the bench times the line.
        std::fputs("first frame\n", stdout);
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
    return app.exec();
}
