#include "common/widgets/ring_painter.h"

#include <QConicalGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <numbers>

namespace tidelo {

namespace {
const QColor kTrack(0xEF, 0xF4, 0xFB);     // surfaceMuted
const QColor kStart(0x29, 0xB6, 0xF6);     // primary
const QColor kEnd(0x4C, 0xAF, 0x50);       // success
}  // namespace

RingPainter::RingPainter(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void RingPainter::setProgress(qreal progress) {
    if (qFuzzyCompare(progress_ + 1.0, progress + 1.0)) return;
    progress_ = progress;
    emit progressChanged();
    update();
}

void RingPainter::paint(QPainter* painter) {
    painter->setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2, height() / 2);
    const qreal radius = std::min(width(), height()) / 2 - kInset;
    if (radius <= 0) return;
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);

    QPen track(kTrack, kStrokeWidth);
    painter->setPen(track);
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(circle);

    if (!(progress_ > 0)) return;
    const qreal sweep = std::clamp(progress_, 0.0, 1.0);

    // QConicalGradient runs counter-clockwise from its start angle; ours runs clockwise from the
    // top. Starting it a cap's width before the top (counter-clockwise) keeps the round start cap
    // blue instead of putting the green end of the gradient right next to it.
    const qreal capDegrees = (kStrokeWidth / 2) / radius * 180 / std::numbers::pi;
    QConicalGradient gradient(centre, 90 + capDegrees);
    gradient.setColorAt(0, kEnd);
    gradient.setColorAt(1 - capDegrees / 360, kStart);
    gradient.setColorAt(1, kStart);

    QPen arc(QBrush(gradient), kStrokeWidth, Qt::SolidLine, Qt::RoundCap);
    painter->setPen(arc);
    if (sweep >= 1) {
        painter->drawEllipse(circle);
        return;
    }
    // Qt angles are in 1/16 degree, counter-clockwise from 3 o'clock: negative spans go clockwise.
    painter->drawArc(circle, 90 * 16, -qRound(sweep * 360 * 16));
}

}  // namespace tidelo
