#include "markdown_html.h"

#include <QColor>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextTable>
#include <vector>

namespace tidelo {

namespace {

// The palette's primary (quotation bar), divider (table lines) and muted surface (code).
const QColor kQuoteBar(0x29, 0xB6, 0xF6);
const QColor kTableLine(0xE8, 0xEF, 0xF5);
const QColor kCodeBackground(0xEF, 0xF4, 0xFB);

// Pictures become their description: nothing is fetched for an answer.
void replaceImages(QTextDocument& document) {
    struct Image {
        int position;
        QString alt;
    };
    // Positions are gathered before any edit, since changing the text during the walk would
    // disturb the blocks and fragments being iterated.
    std::vector<Image> images;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat()) continue;
            // An image fragment holds one object-replacement character per picture.
            for (int i = 0; i < fragment.length(); ++i)
                images.push_back({fragment.position() + i, fragment.charFormat().stringProperty(QTextFormat::ImageAltText)});
        }
    }
    // Back to front, so a description of another length shifts only text already handled: with
    // pictures at 3 and 10, replacing the one at 10 first leaves 3 valid.
    for (auto it = images.rbegin(); it != images.rend(); ++it) {
        QTextCursor cursor(&document);
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + 1, QTextCursor::KeepAnchor);
        // The empty format drops the image format, leaving ordinary text. A picture without a
        // description is just removed, as the insertion replaces the selection.
        cursor.insertText(it->alt, QTextCharFormat());
    }
}

// Code blocks and inline code on the muted surface.
void shadeCode(QTextDocument& document) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        // A code block is shaded as a block, so the colour also fills the line beyond its text;
        // the inline search below is then skipped for it.
        if (format.hasProperty(QTextFormat::BlockCodeFence) || format.nonBreakableLines()) {
            QTextCursor cursor(block);
            QTextBlockFormat shaded = format;
            shaded.setBackground(kCodeBackground);
            cursor.setBlockFormat(shaded);
            continue;
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().fontFixedPitch()) continue;
            QTextCursor cursor(&document);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            // Only the background is set and merged, so the fragment keeps its fixed-pitch font,
            // weight and other properties.
            QTextCharFormat shaded;
            shaded.setBackground(kCodeBackground);
            cursor.mergeCharFormat(shaded);
        }
    }
}

// Tables with single thin lines instead of the default double ones.
void thinTables(QTextDocument& document) {
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table) continue;
        QTextTableFormat format = table->format();
        format.setBorder(1);
        format.setBorderBrush(kTableLine);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        // Collapsed borders and zero spacing make neighbouring cells share one line instead of
        // drawing one each.
        format.setBorderCollapse(true);
        format.setCellSpacing(0);
        format.setCellPadding(6);
        table->setFormat(format);
    }
}

// Each run of quoted paragraphs moves into a borderless two-cell table: a narrow first cell filled
// with the accent colour draws the bar on the left (Qt Quick's text renderer draws cell fills but
// not per-side cell borders), the second cell holds the quotation.
void barQuotations(QTextDocument& document) {
    struct Run {
        int start;
        int end;
    };
    std::vector<Run> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().intProperty(QTextFormat::BlockQuoteLevel) <= 0) continue;
        if (document.rootFrame() != QTextCursor(block).currentFrame()) continue;  // inside a table
        // A block's length counts its closing separator, so this is the separator's position.
        // Blocks at 0 (length 6) and 6 (length 4) end at 5 and 9; as 5 + 1 is 6, they join into
        // one run from 0 to 9. Nested levels join too, since any level above zero counts.
        const int end = block.position() + block.length() - 1;
        if (!runs.empty() && runs.back().end + 1 == block.position()) {
            runs.back().end = end;
        } else {
            runs.push_back({block.position(), end});
        }
    }
    // Last run first, because inserting a table shifts the positions of everything after it.
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        QTextCursor cursor(&document);
        cursor.setPosition(it->start);
        // The selection stops before the last block's separator, so an empty block remains where
        // the table is inserted.
        cursor.setPosition(it->end, QTextCursor::KeepAnchor);
        const QTextDocumentFragment quoted = cursor.selection();
        cursor.removeSelectedText();

        QTextTableFormat tableFormat;
        tableFormat.setBorder(0);
        tableFormat.setCellSpacing(0);
        tableFormat.setCellPadding(0);
        tableFormat.setMargin(4);
        // The bar's column stays 3 pixels wide and the text column takes the remaining width.
        tableFormat.setColumnWidthConstraints(
            {QTextLength(QTextLength::FixedLength, 3), QTextLength(QTextLength::VariableLength, 0)});
        QTextTable* table = cursor.insertTable(1, 2, tableFormat);

        QTextTableCellFormat barFormat;
        barFormat.setBackground(kQuoteBar);
        barFormat.setPadding(0);
        table->cellAt(0, 0).setFormat(barFormat);

        QTextTableCell cell = table->cellAt(0, 1);
        QTextTableCellFormat textFormat;
        textFormat.setLeftPadding(10);
        cell.setFormat(textFormat);
        cell.firstCursorPosition().insertFragment(quoted);
        // The bar replaces the quotation's indent.
        for (QTextBlock block = cell.firstCursorPosition().block();
             block.isValid() && block.position() <= cell.lastCursorPosition().position(); block = block.next()) {
            QTextBlockFormat format = block.blockFormat();
            format.setLeftMargin(0);
            format.setRightMargin(0);
            format.clearProperty(QTextFormat::BlockQuoteLevel);
            QTextCursor(block).setBlockFormat(format);
        }
    }
}

// The body's lines 1.2 times their natural height, set on each block of the document: as a
// property of the text item it made Qt Quick lay the whole text out again on every change.
void spaceLines(QTextDocument& document) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        format.setLineHeight(120, QTextBlockFormat::ProportionalHeight);
        QTextCursor(block).setBlockFormat(format);
    }
}

}  // namespace

void MarkdownHtml::fill(QTextDocument& document, const QString& markdown, int pixelSize) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    document.setDefaultFont(font);
    document.setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                                   QTextDocument::MarkdownNoHTML));
    replaceImages(document);
    shadeCode(document);
    thinTables(document);
    barQuotations(document);
    spaceLines(document);
}

QString MarkdownHtml::toHtml(const QString& markdown, int pixelSize) {
    QTextDocument document;
    fill(document, markdown, pixelSize);
    // Code blocks keep their spaces but wrap at the bubble's width (a <pre> never wraps, and a
    // long line ran past the bubble's right edge in a narrow window).
    QString html = document.toHtml();
    html.replace(QStringLiteral("<pre style=\""), QStringLiteral("<p style=\"white-space:pre-wrap; "));
    html.replace(QStringLiteral("</pre>"), QStringLiteral("</p>"));
    return html;
}

}  // namespace tidelo
