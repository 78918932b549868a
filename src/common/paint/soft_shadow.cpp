#include "soft_shadow.h"

#include <QHash>
#include <QMutex>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <vector>

namespace tidelo {

namespace {

// The eight pieces with the texture they share, which they outlive in no case.
class ShadowNode : public QSGNode {
public:
    ~ShadowNode() override { delete texture; }

    QSGTexture* texture = nullptr;
    qreal border = 0;  // the corner pieces' width, logical pixels
    qreal ratio = 1;   // the texture's pixels per logical pixel
};

}  // namespace

SoftShadow::SoftShadow(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void SoftShadow::setBlur(qreal blur) {
    blur = std::max<qreal>(0, blur);
    if (qFuzzyCompare(blur, blur_)) return;
    blur_ = blur;
    changed();
    emit blurChanged();
}

void SoftShadow::setRadius(qreal radius) {
    radius = std::max<qreal>(0, radius);
    if (qFuzzyCompare(radius, radius_)) return;
    radius_ = radius;
    changed();
    emit radiusChanged();
}

void SoftShadow::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    changed();
    emit colorChanged();
}

void SoftShadow::changed() {
    pictureChanged_ = true;
    update();
}

void SoftShadow::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemDevicePixelRatioHasChanged) changed();
}

void SoftShadow::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) update();
}

QImage SoftShadow::piecesImage(qreal radius, qreal blur, const QColor& color, qreal devicePixelRatio, qreal* border) {
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    // In device pixels: the fade reaches `half` outside the edge and as far under it; a
    // corner piece spans the outer fade and the corner's curve or the inner fade, whichever is
    // larger, so past it a row (or column) no longer changes along the edge.
    const qreal half = blur * ratio / 2;
    const qreal corner = radius * ratio;
    const int piece = qCeil(half + std::max(corner, half)) + 1;
    const int side = 2 * piece + 1;
    if (border) *border = piece / ratio;

    // A few shadow styles serve the whole app: each picture is made once.
    static QMutex mutex;
    static QHash<QString, QImage> made;
    const QString key = QStringLiteral("%1/%2/%3/%4").arg(radius).arg(blur).arg(color.rgba()).arg(ratio);
    const QMutexLocker lock(&mutex);
    if (const auto found = made.constFind(key); found != made.constEnd()) return *found;

    // The box inside the picture: inset by the outer fade, its centre the picture's centre.
    const qreal centre = side / 2.0;
    const qreal straight = centre - half - corner;  // half the length of a straight part of the edge
    // A Gaussian fade (as a blurred box's edge), its spread chosen so it has all but vanished
    // `half` out from the edge; without blur, one pixel of anti-aliasing. Looked up by the
    // distance from the edge in steps of 1/16 pixel.
    const qreal sigma = std::max<qreal>(half / 2, 0.5);
    const qreal reach = 4 * sigma;
    constexpr int kSteps = 16;
    std::vector<int> alphaAt(size_t(2 * reach * kSteps) + 2);
    for (size_t i = 0; i < alphaAt.size(); ++i) {
        const qreal distance = qreal(i) / kSteps - reach;
        alphaAt[i] = qRound(color.alphaF() * 0.5 * std::erfc(distance / (sigma * M_SQRT2)) * 255);
    }

    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const qreal qy = std::abs(y + 0.5 - centre) - straight;
        for (int x = 0; x < side; ++x) {
            // Distance from the pixel's centre to the rounded box's edge (negative inside).
            const qreal qx = std::abs(x + 0.5 - centre) - straight;
            const qreal outside = std::hypot(std::max<qreal>(qx, 0), std::max<qreal>(qy, 0));
            const qreal distance = outside + std::min<qreal>(std::max(qx, qy), 0) - corner;
            const qreal step = std::clamp<qreal>((distance + reach) * kSteps, 0, qreal(alphaAt.size() - 1));
            line[x] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), alphaAt[size_t(step)]));
        }
    }
    image.setDevicePixelRatio(ratio);
    made.insert(key, image);
    return image;
}

QSGNode* SoftShadow::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<ShadowNode*>(old);
    if (!window() || width() <= 0 || height() <= 0 || color_.alpha() == 0) {
        delete node;
        return nullptr;
    }
    if (node && pictureChanged_) {
        delete node;
        node = nullptr;
    }
    pictureChanged_ = false;
    if (!node) {
        node = new ShadowNode;
        const QImage image = piecesImage(radius_, blur_, color_, window()->effectiveDevicePixelRatio(), &node->border);
        node->texture = window()->createTextureFromImage(image, QQuickWindow::TextureHasAlphaChannel);
        node->ratio = image.devicePixelRatio();
        for (int i = 0; i < 8; ++i) {
            QSGImageNode* piece = window()->createImageNode();
            piece->setTexture(node->texture);
            node->appendChildNode(piece);
        }
    }

    // Where the pieces go: the shadow spreads half the blur beyond the item on every side; a box
    // smaller than two corners gets smaller corners. The middle piece is left out: it lies under
    // the box, which a CSS box-shadow does not draw.
    const qreal outset = blur_ / 2;
    const QRectF area = QRectF(0, 0, width(), height()).adjusted(-outset, -outset, outset, outset);
    const qreal border = std::min({node->border, area.width() / 2, area.height() / 2});
    const qreal targetX[4] = {area.left(), area.left() + border, area.right() - border, area.right()};
    const qreal targetY[4] = {area.top(), area.top() + border, area.bottom() - border, area.bottom()};
    // In the picture (device pixels): the corners, and the one middle row and column.
    const QSize textureSize = node->texture->textureSize();
    const qreal sourceBorder = node->border * node->ratio;
    const qreal sourceX[4] = {0, sourceBorder, textureSize.width() - sourceBorder, qreal(textureSize.width())};
    const qreal sourceY[4] = {0, sourceBorder, textureSize.height() - sourceBorder, qreal(textureSize.height())};
    auto* piece = static_cast<QSGImageNode*>(node->firstChild());
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            if (row == 1 && column == 1) continue;
            piece->setRect(QRectF(QPointF(targetX[column], targetY[row]), QPointF(targetX[column + 1], targetY[row + 1])));
            // Corners drawn at their own size and edges stretched along their length (one pixel
            // across) look the same sampled nearest, which the software renderer draws several
            // times faster than smoothed; corners shrunk for a small box need the smoothing.
            piece->setFiltering(border == node->border ? QSGTexture::Nearest : QSGTexture::Linear);
            piece->setSourceRect(
                QRectF(QPointF(sourceX[column], sourceY[row]), QPointF(sourceX[column + 1], sourceY[row + 1])));
            piece = static_cast<QSGImageNode*>(piece->nextSibling());
        }
    }
    return node;
}

}  // namespace tidelo
