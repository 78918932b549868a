/*
 * Cuts Markdown into independently rendered pieces and keeps them as the rows of a list model.
 * split() scans the text line by line, and update() compares the new pieces with the stored ones
 * by position, so rows with equal source keep their HTML. Sources and HTML are parallel lists: the
 * same index means the same row in both, and they must change together.
 */
#include "markdown_blocks.h"

#include <QRegularExpression>

#include "markdown_html.h"

namespace tidelo {

namespace {

bool blank(QStringView line) {
    return line.trimmed().isEmpty();
}

// Columns of leading white space (a tab to the next multiple of four).
int indentOf(QStringView line) {
    int columns = 0;
    for (const QChar c : line) {
        if (c == u' ') {
            ++columns;
        } else if (c == u'\t') {
            // Advances to the next tab stop: a tab after one space adds 3 columns and gives 4, a
            // tab at the margin adds 4.
            columns += 4 - columns % 4;
        } else {
            break;
        }
    }
    return columns;
}

// "- ", "* ", "+ ", "1. ", "1) " (or the marker alone on its line).
bool startsListItem(QStringView line) {
    qsizetype i = 0;
    if (!line.isEmpty() && (line[0] == u'-' || line[0] == u'*' || line[0] == u'+')) {
        i = 1;
    } else {
        while (i < line.size() && i < 9 && line[i].isDigit()) ++i;
        if (i == 0 || i >= line.size() || (line[i] != u'.' && line[i] != u')')) return false;
        ++i;
    }
    // The marker needs white space or the line's end after it, so "-5" and "**bold**" are not
    // items.
    return i == line.size() || line[i] == u' ' || line[i] == u'\t';
}

// "---", "* * *", "___": a rule is drawn as part of the block before it, so neither side of one
// is a place to cut.
bool isRule(QStringView line) {
    const QStringView text = line.trimmed();
    if (text.isEmpty() || (text[0] != u'-' && text[0] != u'*' && text[0] != u'_')) return false;
    int marks = 0;
    for (const QChar c : text) {
        if (c == text[0]) {
            ++marks;
        } else if (c != u' ' && c != u'\t') {
            return false;
        }
    }
    return marks >= 3;
}

// The fence a line opens or closes ("```", "~~~~"), or an empty view.
QStringView fenceOf(QStringView line) {
    // Four or more columns of indent make indented code in Markdown, not a fence.
    if (indentOf(line) > 3) return {};
    const QStringView text = line.trimmed();
    if (text.size() < 3 || (text[0] != u'`' && text[0] != u'~')) return {};
    qsizetype n = 0;
    while (n < text.size() && text[n] == text[0]) ++n;
    return n >= 3 ? text.first(n) : QStringView();
}

}  // namespace

QStringList MarkdownBlocks::split(const QString& markdown) {
    static const QRegularExpression reference(QStringLiteral(R"(^ {0,3}\[[^\]]+\]:)"),
                                              QRegularExpression::MultilineOption);
    if (markdown.isEmpty()) return {};
    // A link may use a definition from anywhere in the text, and would lose it if the two were
    // rendered apart.
    if (markdown.contains(reference)) return {markdown};
    QStringList blocks;
    qsizetype start = 0;
    QString fence;            // the open code fence, if any
    bool afterBlank = false;  // a blank line since the last line of text
    bool inList = false;      // the last line at the margin began a list item
    bool inQuote = false;     // ... or a quotation
    bool afterRule = false;   // the last line of text was a rule
    for (qsizetype lineStart = 0; lineStart < markdown.size();) {
        qsizetype lineEnd = markdown.indexOf(u'\n', lineStart);
        if (lineEnd < 0) lineEnd = markdown.size();
        const QStringView line = QStringView(markdown).sliced(lineStart, lineEnd - lineStart);
        const qsizetype next = lineEnd + 1;
        if (!fence.isEmpty()) {
            const QStringView closing = fenceOf(line);
            // A closing fence uses the same character, is at least as long as the opening one and
            // has nothing after it: "````" closes "```", but "```cpp" does not. A fence left open
            // runs to the end of the text, so a half-streamed code block stays in one piece.
            if (!closing.isEmpty() && closing[0] == fence[0] && closing.size() >= fence.size() &&
                line.trimmed().size() == closing.size())
                fence.clear();
            lineStart = next;
            continue;
        }
        if (blank(line)) {
            afterBlank = true;
            lineStart = next;
            continue;
        }
        const bool atMargin = indentOf(line) == 0;
        // "* * *" also looks like a list item, so rules are excluded here.
        const bool listItem = atMargin && startsListItem(line) && !isRule(line);
        const bool quote = atMargin && line[0] == u'>';
        const bool rule = isRule(line);
        // A new list item or quotation after a blank line may still belong to the one before.
        if (afterBlank && atMargin && lineStart > start && !(listItem && inList) && !(quote && inQuote) && !rule &&
            !afterRule) {
            // Blank lines stay with the block before them, so the blocks joined together give the
            // exact input. For "a", a blank line and "b", the line "b" starts at 3: the first
            // block is the 3 characters from 0, and the next starts at 3.
            blocks.append(markdown.sliced(start, lineStart - start));
            start = lineStart;
        }
        // Indented lines leave both flags alone, so an item's indented second paragraph does not
        // end its list.
        if (atMargin) {
            inList = listItem;
            inQuote = quote;
        }
        afterBlank = false;
        afterRule = rule;
        // Checked after the cut, so a fence line can itself begin a block.
        if (const QStringView opening = fenceOf(line); !opening.isEmpty()) fence = opening.toString();
        lineStart = next;
    }
    blocks.append(markdown.sliced(start));
    return blocks;
}

void MarkdownBlocks::setMarkdown(const QString& markdown) {
    if (markdown == markdown_) return;
    markdown_ = markdown;
    update(false);
    emit markdownChanged();
}

void MarkdownBlocks::setPixelSize(int pixelSize) {
    if (pixelSize == pixelSize_) return;
    pixelSize_ = pixelSize;
    // The sources are unchanged, but the size is built into the HTML, so every row is rendered
    // again.
    update(true);
    emit pixelSizeChanged();
}

void MarkdownBlocks::update(bool renderAll) {
    const QStringList sources = split(markdown_);
    // Rows present both before and after are updated in place; the rest are removed or added at
    // the end. Going from 3 blocks to 5 compares rows 0 to 2 and inserts 3 to 4; going from 5 to 3
    // removes rows 3 to 4.
    const qsizetype kept = std::min(sources.size(), sources_.size());
    for (qsizetype i = 0; i < kept; ++i) {
        if (!renderAll && sources[i] == sources_[i]) continue;
        sources_[i] = sources[i];
        html_[i] = MarkdownHtml::toHtml(sources[i], pixelSize_);
        emit dataChanged(index(int(i)), index(int(i)), {HtmlRole});
    }
    if (sources.size() < sources_.size()) {
        // The row range is inclusive, and both lists must shrink between the begin and end calls
        // for views to stay in step.
        beginRemoveRows({}, int(kept), int(sources_.size() - 1));
        sources_.resize(kept);
        html_.resize(kept);
        endRemoveRows();
    } else if (sources.size() > sources_.size()) {
        beginInsertRows({}, int(kept), int(sources.size() - 1));
        for (qsizetype i = kept; i < sources.size(); ++i) {
            sources_.append(sources[i]);
            html_.append(MarkdownHtml::toHtml(sources[i], pixelSize_));
        }
        endInsertRows();
    }
}

int MarkdownBlocks::rowCount(const QModelIndex& parent) const {
    // A flat list: rows have no children, so a valid parent has none.
    return parent.isValid() ? 0 : int(sources_.size());
}

QVariant MarkdownBlocks::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || role != HtmlRole)
        return {};
    return html_.at(index.row());
}

QHash<int, QByteArray> MarkdownBlocks::roleNames() const {
    return {{HtmlRole, "html"}};
}

}  // namespace tidelo
