#pragma once

#include <QObject>
#include <QRect>
#include <QString>

class QQuickWindow;

namespace tidelo {

// Remembers the window's size and position between runs, in window.ini in the state folder (not
// in the preference store: "clear all data" must not move the window, and a window position is
// no user data).
class WindowState : public QObject {
    Q_OBJECT

public:
    explicit WindowState(QString stateDir, QObject* parent = nullptr);

    // Gives the window its saved geometry when that is still on a screen; otherwise its default
    // size, shrunk to fit and centred on the primary screen. Then follows the window to save its
    // geometry when it closes.
    void restore(QQuickWindow* window);
    void save(QQuickWindow* window) const;

    // The geometry to use: `saved` when at least a 100 × 60 part of it lies within one of the
    // `screens`, else `preferred` fitted into `primary` and centred there.
    static QRect choose(const QRect& saved, const QList<QRect>& screens, const QRect& primary, QSize preferred);

private:
    QString path_;
};

}  // namespace tidelo
