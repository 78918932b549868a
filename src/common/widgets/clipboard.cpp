/*
 * Writes and reads the system clipboard's plain text, reading every write back and comparing it,
 * so success means the text is there; without a clipboard, nothing is written.
 */
#include "clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace tidelo {

bool Clipboard::setText(const QString& text) const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->setText(text, QClipboard::Clipboard);
    return clipboard->text(QClipboard::Clipboard) == text;
}

QString Clipboard::text() const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text(QClipboard::Clipboard) : QString();
}

}  // namespace tidelo
