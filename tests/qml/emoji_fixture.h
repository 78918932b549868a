#pragma once

#include <QObject>
#include <QTemporaryDir>
#include <QVariantMap>

namespace tidelo::test {

// An EmojiCache folder of its own for the QML tests: each call of `glyph` uses a new cache on
// that folder, as a new start of the app would.
class EmojiCacheFixture : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // {renders, width, height, ratio, advance, ascent, lineHeight, pixels (a checksum)} of the
    // glyph as a new cache on the folder returns it; renders is how many it had to draw.
    Q_INVOKABLE QVariantMap glyph(const QString& emoji, int pixelSize, qreal ratio) const;
    // The bytes of the glyph's file ("" when there is none).
    Q_INVOKABLE QString fileBytes(const QString& emoji, int pixelSize, qreal ratio) const;
    // Spoils the glyph's file: "remove", "garbage" (not a glyph file), "truncate" (half of it) or
    // "metrics" (whole, but its picture's size does not fit its box).
    Q_INVOKABLE bool spoil(const QString& emoji, int pixelSize, qreal ratio, const QString& how) const;

private:
    QString path(const QString& emoji, int pixelSize, qreal ratio) const;
    QTemporaryDir dir_;
};

}  // namespace tidelo::test
