#include "user_presence.h"

#include <QCoreApplication>
#include <QEvent>
#include <QJSEngine>
#include <algorithm>

namespace tidelo {

UserPresence* UserPresence::instance() {
    static UserPresence* presence = new UserPresence;  // lives as long as the application object
    return presence;
}

UserPresence* UserPresence::create(QQmlEngine*, QJSEngine*) {
    UserPresence* presence = instance();
    QJSEngine::setObjectOwnership(presence, QJSEngine::CppOwnership);
    return presence;
}

UserPresence::UserPresence() : QObject(QCoreApplication::instance()) {
    quiet_.setSingleShot(true);
    connect(&quiet_, &QTimer::timeout, this, [this] { setRecent(false); });
    // Input reaches the application object's filters before any window sees it; the filter only
    // restarts a timer, so it costs nothing noticeable per event.
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
    touch();
}

void UserPresence::setQuietAfter(int ms) {
    ms = std::max(ms, 0);
    if (ms == quietAfter_) return;
    quietAfter_ = ms;
    emit quietAfterChanged();
    touch();
}

bool UserPresence::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ApplicationActivate) {
        touch();
        return QObject::eventFilter(watched, event);
    }
    // Input goes to a window first and then on to its items; one look per event is enough.
    if (!watched->isWindowType()) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        touch();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void UserPresence::touch() {
    setRecent(true);
    if (quietAfter_ > 0)
        quiet_.start(quietAfter_);
    else
        quiet_.stop();
}

void UserPresence::setRecent(bool recent) {
    if (recent == recent_) return;
    recent_ = recent;
    emit recentChanged();
}

}  // namespace tidelo
