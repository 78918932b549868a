#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace tidelo {

// A Markdown text as a list of its top-level blocks, each rendered on its own (MarkdownHtml), for
// a view that shows one text item per block. When the text changes (a streamed answer grows), only
// the blocks whose source changed are rendered again and reported as changed; a finished block
// keeps its rendering and its laid-out text item, so a piece costs the size of the growing block
// rather than of the whole answer.
class MarkdownBlocks : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString markdown READ markdown WRITE setMarkdown NOTIFY markdownChanged)
    // The body text size the headings are scaled from.
    Q_PROPERTY(int pixelSize READ pixelSize WRITE setPixelSize NOTIFY pixelSizeChanged)

public:
    enum Role { HtmlRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    QString markdown() const { return markdown_; }
    void setMarkdown(const QString& markdown);
    int pixelSize() const { return pixelSize_; }
    void setPixelSize(int pixelSize);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Where the text may be cut into blocks that render as the whole does: before a line that
    // starts at the margin after a blank line, outside code fences, unless it continues a list or
    // a quotation. A text that defines link references anywhere stays one block.
    static QStringList split(const QString& markdown);

signals:
    void markdownChanged();
    void pixelSizeChanged();

private:
    void update(bool renderAll);

    QString markdown_;
    int pixelSize_ = 14;
    QStringList sources_;
    QStringList html_;
};

}  // namespace tidelo
