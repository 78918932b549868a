#include "round_picture.h"

#include <QPainter>
#include <QPainterPath>

namespace tidelo {

RoundPicture::RoundPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void RoundPicture::setSource(const QString& source) {
    if (source_ == source) return;
    source_ = source;
    image_ = QImage(source);
    emit sourceChanged();
    update();
}

void RoundPicture::paint(QPainter* painter) {
    if (image_.isNull()) return;
    const qreal side = std::min(width(), height());
    const QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addEllipse(circle);
    painter->setClipPath(clip);
    painter->drawImage(circle, image_);
}

}  // namespace tidelo
