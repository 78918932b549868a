/*
 * An event filter on the application object sees each event before its receiver does, and key,
 * focus and press events set one flag that QML can bind to.
 */
#include "focus_mode.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace tidelo {

FocusMode::FocusMode(QObject* parent) : QObject(parent) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

void FocusMode::setKeyboard(bool on) {
    if (on == keyboard_) return;
    keyboard_ = on;
    emit keyboardChanged();
}

bool FocusMode::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // With Ctrl+C, the Ctrl press leaves the flag as it was and the C press turns it on.
            if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta)
                setKeyboard(true);
            break;
        }
        case QEvent::FocusIn: {
            // Focus moved by Tab (also from code that moves it as Tab would) is the keyboard's.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) setKeyboard(true);
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            // This runs before the press is delivered, so the flag is already off when the click
            // moves focus.
            setKeyboard(false);
            break;
        default:
            break;
    }
    // The base filter returns false, so watching consumes no event.
    return QObject::eventFilter(watched, event);
}

}  // namespace tidelo
