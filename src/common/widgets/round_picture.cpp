/*
 * Draws a picture cropped to a centred circle, with decoded images kept in one hash by path.
 * Setting a source gives up the old picture, then fetches the new one, decoding it if absent.
 * Painting reads only the item's own copy.
 */
#include "round_picture.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace tidelo {

namespace {

QHash<QString, QImage>& pictures() {
    static QHash<QString, QImage> cache;
    return cache;
}

}  // namespace

QImage SharedPictures::get(const QString& source) {
    auto it = pictures().constFind(source);
    if (it != pictures().constEnd()) return *it;
    const QImage image(source);
    // A failed load is not stored, so a later request tries again.
    if (!image.isNull()) pictures().insert(source, image);
    return image;
}

void SharedPictures::release(const QString& source) {
    const auto it = pictures().find(source);
    // Detached: the cache's copy is the only one left.
    if (it != pictures().end() && it->isDetached()) pictures().erase(it);
}

qsizetype SharedPictures::size() { return pictures().size(); }

RoundPicture::RoundPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

RoundPicture::~RoundPicture() { releaseImage(); }

void RoundPicture::releaseImage() {
    if (image_.isNull()) return;
    // Cleared before release() is called: while this copy shares the pixels, the cache's entry is
    // not detached and would stay.
    image_ = QImage();
    SharedPictures::release(source_);
}

void RoundPicture::setSource(const QString& source) {
    if (source_ == source) return;
    // Must run while source_ still holds the old path, the key being released.
    releaseImage();
    source_ = source;
    image_ = SharedPictures::get(source);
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
