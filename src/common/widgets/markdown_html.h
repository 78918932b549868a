#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QTextDocument;

namespace tidelo {

// Turns the assistant's Markdown into the rich text a Qt Quick Text shows: headings, emphasis,
// lists, inline code and code blocks on a muted background, quotations with a coloured bar on the
// left, tables with thin lines, rules. The text comes from a language model, so it is treated as
// untrusted: raw HTML stays literal text and pictures are replaced by their description, so an
// answer can never make the app load anything from an address it names.
class MarkdownHtml : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // `pixelSize`: the body text size the headings are scaled from.
    Q_INVOKABLE QString render(const QString& markdown, int pixelSize) const { return toHtml(markdown, pixelSize); }

    static QString toHtml(const QString& markdown, int pixelSize);
    // The document before it is written out as HTML (for tests that look at its structure).
    static void fill(QTextDocument& document, const QString& markdown, int pixelSize);
};

}  // namespace tidelo
