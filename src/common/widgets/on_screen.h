#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>

class QQuickItem;
class QQuickWindow;

namespace tidelo {

// `OnScreen.shown` for any item, or any animation or timer inside one: true while the item can
// be seen at all. That is: the item and all its ancestors are visible (so not on a tab that is
// not selected, nor on a page that another route covers), it sits in a window that is shown and
// not minimised, and the platform reports the window as exposed (not unmapped or, where the
// platform tells, fully covered).
//
// Endless animations and repeating timers bind `running` to it. A running animation anywhere in
// the window keeps the scene graph drawing frames, whether or not the animated item is on screen,
// so an idle window costs nothing only when every endless animation stops with its page.
class OnScreenAttached : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

public:
    explicit OnScreenAttached(QObject* attachee);

    bool shown() const { return shown_; }

signals:
    void shownChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setWindow(QQuickWindow* window);
    void update();

    QPointer<QQuickItem> item_;
    QPointer<QQuickWindow> window_;
    bool shown_ = false;
};

class OnScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("OnScreen is an attached property")
    QML_ATTACHED(tidelo::OnScreenAttached)

public:
    static OnScreenAttached* qmlAttachedProperties(QObject* object);
};

}  // namespace tidelo
