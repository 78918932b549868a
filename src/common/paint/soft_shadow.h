#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace tidelo {

// The soft shadow of a rounded box of the item's size, as a CSS box-shadow draws it: `color`
// fading out over `blur` pixels across the box's edge (half of the fade outside the box), not
// drawn under the middle of the box. Drawn as eight pieces of one small picture made once per
// style (the corners as they are, the straight edges stretched), so a shadow costs a few textured
// rectangles whatever its size, renders on every scene graph backend and needs no shader.
// BoxShadow.qml puts one under a given box.
class SoftShadow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY blurChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit SoftShadow(QQuickItem* parent = nullptr);

    qreal blur() const { return blur_; }
    void setBlur(qreal blur);
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

    // The picture the pieces are cut from, for a box with corner `radius` and a fade of `blur`
    // (logical pixels), at `devicePixelRatio`: the shadow of a small box (corners, the fade of
    // the straight edges in its middle row and column, `color` in its centre). `border`
    // receives the width of the corner pieces (logical pixels).
    static QImage piecesImage(qreal radius, qreal blur, const QColor& color, qreal devicePixelRatio, qreal* border);

signals:
    void blurChanged();
    void radiusChanged();
    void colorChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void changed();

    qreal blur_ = 12;
    qreal radius_ = 0;
    QColor color_ = QColor(0, 0, 0, 15);
    bool pictureChanged_ = true;
};

}  // namespace tidelo
