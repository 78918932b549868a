#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>

namespace tidelo {

// The system clipboard for QML, which has none of its own: `Clipboard.setText(code)`.
class Clipboard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Puts `text` on the clipboard as plain text. False when the clipboard does not hold it
    // afterwards (no clipboard service), so a caller never reports a copy that did not happen.
    Q_INVOKABLE bool setText(const QString& text) const;
    // The clipboard's plain text ("" when it holds none).
    Q_INVOKABLE QString text() const;
};

}  // namespace tidelo
