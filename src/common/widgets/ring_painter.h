#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace tidelo {

// Paints the day's progress ring: a muted full-circle track and, for progress above 0, an arc
// from 12 o'clock clockwise over min(progress, 1) of the circle, with round caps and a sweep
// gradient from the accent blue at the top to green at the end of a full turn. Repaints only when
// the progress changes.
class RingPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal progress READ progress WRITE setProgress NOTIFY progressChanged)

public:
    static constexpr qreal kStrokeWidth = 10;
    // Distance from the box edge to the stroke's centre line.
    static constexpr qreal kInset = 8;

    explicit RingPainter(QQuickItem* parent = nullptr);

    qreal progress() const { return progress_; }
    void setProgress(qreal progress);

    void paint(QPainter* painter) override;

signals:
    void progressChanged();

private:
    qreal progress_ = 0;
};

}  // namespace tidelo
