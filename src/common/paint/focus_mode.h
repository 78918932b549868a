#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace tidelo {

// Whether the keyboard or the pointer was used last, for QML: `FocusMode.keyboard`. A focus ring
// belongs to focus that the keyboard moved; an item that a click focused, or that regains focus
// when a sheet or menu opened by a click closes, shows none. A key press (other than a bare
// modifier) or focus moved with the Tab reason turns it on, a mouse button, touch or tablet press
// off. Watches the whole
// application's input once created.
class FocusMode : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool keyboard READ keyboard NOTIFY keyboardChanged)

public:
    explicit FocusMode(QObject* parent = nullptr);

    bool keyboard() const { return keyboard_; }
    void setKeyboard(bool on);

signals:
    void keyboardChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool keyboard_ = false;
};

}  // namespace tidelo
