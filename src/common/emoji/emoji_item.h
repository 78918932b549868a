#pragma once

#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "emoji_cache.h"

namespace tidelo {

// An emoji drawn as a fixed decoration: `Emoji { text: "💧"; pixelSize: 34 }` in place of
// `Text { text: "💧"; font.pixelSize: 34 }`, with the same size and baseline (so it lines up in
// rows and with anchors.baseline exactly as the text did), the picture from the EmojiCache
// at the window's pixel ratio, so it stays sharp on a high-density screen. For a line that
// starts with an emoji ("💧 喝水打卡") use EmojiText. Text a person typed stays text.
class EmojiItem : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(Emoji)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int pixelSize READ pixelSize WRITE setPixelSize NOTIFY pixelSizeChanged)

public:
    explicit EmojiItem(QQuickItem* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    int pixelSize() const { return pixelSize_; }
    void setPixelSize(int pixelSize);

signals:
    void textChanged();
    void pixelSizeChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

private:
    qreal devicePixelRatio() const;
    void refresh();

    QString text_;
    int pixelSize_ = 14;
    EmojiGlyph glyph_;
    qreal glyphRatio_ = 0;
    bool glyphChanged_ = false;
};

// What QML needs of the EmojiCache beside the item: `Emojis.leading(text)`.
class Emojis : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The emoji `text` starts with, or "" (see EmojiCache::leadingEmoji).
    Q_INVOKABLE QString leading(const QString& text) const { return EmojiCache::leadingEmoji(text); }
};

}  // namespace tidelo
