#include "app/window_state.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>
#include <QTimer>

namespace tidelo {

WindowState::WindowState(QString stateDir, QObject* parent)
    : QObject(parent), path_(QDir(stateDir).filePath(QStringLiteral("window.ini"))) {}

QRect WindowState::choose(const QRect& saved, const QList<QRect>& screens, const QRect& primary, QSize preferred) {
    if (saved.isValid()) {
        for (const QRect& screen : screens) {
            const QRect visible = saved.intersected(screen);
            if (visible.width() >= 100 && visible.height() >= 60) return saved;
        }
    }
    const QSize size = preferred.boundedTo(primary.size() - QSize(32, 48));
    QRect rect(QPoint(0, 0), size);
    rect.moveCenter(primary.center());
    return rect;
}

void WindowState::restore(QQuickWindow* window) {
    QSettings settings(path_, QSettings::IniFormat);
    const QRect saved = settings.value(QStringLiteral("window/geometry")).toRect();
    QList<QRect> screens;
    for (QScreen* screen : QGuiApplication::screens()) screens.append(screen->availableGeometry());
    QScreen* primary = QGuiApplication::primaryScreen();
    const QRect primaryRect = primary ? primary->availableGeometry() : QRect(0, 0, 1280, 800);
    const QSize preferred(window->width(), window->height());
    window->setGeometry(choose(saved, screens, primaryRect, preferred));
    if (settings.value(QStringLiteral("window/maximized"), false).toBool()) window->setWindowState(Qt::WindowMaximized);
    // Saved a moment after each move or resize (and once more when the window closes or the app
    // quits), so the place survives an app that is ended without closing its window.
    // Everything below lives with the window: the app may let the window go while it runs on.
    auto* pending = new QTimer(window);
    pending->setSingleShot(true);
    pending->setInterval(400);
    connect(pending, &QTimer::timeout, window, [this, window] { save(window); });
    const auto later = [pending] { pending->start(); };
    connect(window, &QWindow::xChanged, pending, later);
    connect(window, &QWindow::yChanged, pending, later);
    connect(window, &QWindow::widthChanged, pending, later);
    connect(window, &QWindow::heightChanged, pending, later);
    connect(window, &QWindow::windowStateChanged, pending, later);
    connect(window, &QQuickWindow::visibleChanged, window, [this, window](bool visible) {
        if (!visible) save(window);
    });
    connect(qApp, &QCoreApplication::aboutToQuit, window, [this, window] {
        if (window->isVisible()) save(window);
    });
}

void WindowState::save(QQuickWindow* window) const {
    QSettings settings(path_, QSettings::IniFormat);
    const bool maximized = window->windowStates().testFlag(Qt::WindowMaximized);
    settings.setValue(QStringLiteral("window/maximized"), maximized);
    // Keep the normal geometry of a maximized window, so un-maximizing next time lands well.
    if (!maximized) settings.setValue(QStringLiteral("window/geometry"), window->geometry());
}

}  // namespace tidelo
