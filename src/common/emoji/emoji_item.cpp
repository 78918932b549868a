#include "emoji_item.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGImageNode>

namespace tidelo {

EmojiItem::EmojiItem(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void EmojiItem::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    refresh();
    emit textChanged();
}

void EmojiItem::setPixelSize(int pixelSize) {
    if (pixelSize == pixelSize_) return;
    pixelSize_ = pixelSize;
    refresh();
    emit pixelSizeChanged();
}

void EmojiItem::componentComplete() {
    QQuickItem::componentComplete();
    refresh();
}

void EmojiItem::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    // Until it is in a window the item guesses the screens' ratio; a window on another screen
    // (or one moved to it) gets a picture drawn for its own.
    if ((change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged) && window() &&
        !qFuzzyCompare(devicePixelRatio(), glyphRatio_))
        refresh();
}

qreal EmojiItem::devicePixelRatio() const {
    return window() ? window()->effectiveDevicePixelRatio() : qGuiApp->devicePixelRatio();
}

void EmojiItem::refresh() {
    // Properties set while the item is being created are read once, when it is complete.
    if (!isComponentComplete()) return;
    glyphRatio_ = devicePixelRatio();
    glyph_ = EmojiCache::shared().glyph(text_, pixelSize_, glyphRatio_);
    setImplicitSize(glyph_.advance, glyph_.height);
    setBaselineOffset(glyph_.ascent);
    glyphChanged_ = true;
    update();
}

QSGNode* EmojiItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGImageNode*>(old);
    if (glyphChanged_ || glyph_.isNull()) {
        delete node;
        node = nullptr;
        glyphChanged_ = false;
    }
    if (glyph_.isNull() || !window()) return nullptr;
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setTexture(window()->createTextureFromImage(glyph_.image, QQuickWindow::TextureHasAlphaChannel));
        node->setFiltering(QSGTexture::Linear);
        // The picture covers the box the text would have taken, at its own (logical) size.
        node->setRect(QRectF(0, 0, glyph_.image.width() / glyphRatio_, glyph_.image.height() / glyphRatio_));
    }
    return node;
}

}  // namespace tidelo
