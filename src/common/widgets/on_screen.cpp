#include "on_screen.h"

#include <QEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace tidelo {

namespace {

// The item an attached `OnScreen` speaks for: the object itself when it is an item, otherwise the
// nearest item among its parents (an animation declared inside an item, or inside a group that is).
QQuickItem* itemFor(QObject* object) {
    for (QObject* o = object; o; o = o->parent()) {
        if (auto* item = qobject_cast<QQuickItem*>(o)) return item;
        if (auto* window = qobject_cast<QQuickWindow*>(o)) return window->contentItem();
    }
    return nullptr;
}

}  // namespace

OnScreenAttached::OnScreenAttached(QObject* attachee) : QObject(attachee) {
    item_ = itemFor(attachee);
    if (!item_) return;  // nothing to show it: never on screen
    connect(item_, &QQuickItem::visibleChanged, this, &OnScreenAttached::update);
    connect(item_, &QQuickItem::windowChanged, this, &OnScreenAttached::setWindow);
    setWindow(item_->window());
}

void OnScreenAttached::setWindow(QQuickWindow* window) {
    if (window_ == window) {
        update();
        return;
    }
    if (window_) {
        window_->removeEventFilter(this);
        disconnect(window_, nullptr, this, nullptr);
    }
    window_ = window;
    if (window_) {
        // Minimising and hiding change the visibility; unmapping, and covering where the platform
        // reports it, only take the exposure away, which the window learns from an expose event.
        connect(window_, &QWindow::visibilityChanged, this, &OnScreenAttached::update);
        window_->installEventFilter(this);
    }
    update();
}

bool OnScreenAttached::eventFilter(QObject* watched, QEvent* event) {
    // The window's exposed state is already updated when the expose event reaches it.
    if (watched == window_ && event->type() == QEvent::Expose) update();
    return QObject::eventFilter(watched, event);
}

void OnScreenAttached::update() {
    const bool shown = item_ && item_->isVisible() && window_ && window_->isVisible() &&
                       window_->visibility() != QWindow::Minimized && window_->isExposed();
    if (shown == shown_) return;
    shown_ = shown;
    emit shownChanged();
}

OnScreenAttached* OnScreen::qmlAttachedProperties(QObject* object) {
    return new OnScreenAttached(object);
}

}  // namespace tidelo
