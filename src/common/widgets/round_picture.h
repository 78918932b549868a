#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace tidelo {

// Decoded pictures by path, shared by every item that shows one (QImage shares its pixels): the
// chat shows the mascot beside every answer, and each would otherwise hold a decoded copy of its
// own (256 KB apiece). A picture is dropped once no item shows it. GUI thread only.
class SharedPictures {
public:
    // The picture at `source`, decoded once while anything holds it; null when it cannot be read.
    static QImage get(const QString& source);
    // For an item that has let go of its copy of `source`'s picture: dropped if nothing else has it.
    static void release(const QString& source);
    static qsizetype size();
};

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
    ~RoundPicture() override;

    QString source() const { return source_; }
    void setSource(const QString& source);

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();

private:
    void releaseImage();

    QString source_;
    QImage image_;
};

}  // namespace tidelo
