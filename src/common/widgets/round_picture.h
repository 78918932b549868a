#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace tidelo {

// A picture from the app's resources cut to the largest circle that fits the item, painted
// smoothly at the item's size (the mascot avatar). Painted into the item's own texture, so it
// goes with the item.
class RoundPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // A resource path such as ":/assets/images/mascot.png".
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)

public:
    explicit RoundPicture(QQuickItem* parent = nullptr);

    QString source() const { return source_; }
    void setSource(const QString& source);

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();

private:
    QString source_;
    QImage image_;
};

}  // namespace tidelo
