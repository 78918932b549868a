#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QTimer>

class QJSEngine;
class QQmlEngine;

namespace tidelo {

// `UserPresence.recent`: true while the person has used the app lately (a key, a click, a scroll,
// a move of the pointer over a window, or a window coming to the front), false after `quietAfter`
// milliseconds without any of that.
//
// Decorative endless animations (the streak flame's shake, the pulses that ask for a tap) bind
// `running` to it on top of `OnScreen.shown`. On screen they catch the eye of someone looking at
// the window; in a window left open all day they would redraw it 60 times a second for nobody,
// which on a laptop costs a large part of a core. Animations that show work in progress (a
// spinner, typing dots) do not use it: they end with the work.
class UserPresence : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool recent READ recent NOTIFY recentChanged)
    // 0 keeps `recent` true for good (the Qt Quick tests use it so that timing never decides them).
    Q_PROPERTY(int quietAfter READ quietAfter WRITE setQuietAfter NOTIFY quietAfterChanged)

public:
    static constexpr int kDefaultQuietAfterMs = 8000;

    // One per process: every engine and window share the same idea of the person's presence.
    static UserPresence* instance();
    static UserPresence* create(QQmlEngine*, QJSEngine*);

    bool recent() const { return recent_; }
    int quietAfter() const { return quietAfter_; }
    void setQuietAfter(int ms);

signals:
    void recentChanged();
    void quietAfterChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    UserPresence();
    void touch();
    void setRecent(bool recent);

    QTimer quiet_;
    int quietAfter_ = kDefaultQuietAfterMs;
    bool recent_ = true;
};

}  // namespace tidelo
