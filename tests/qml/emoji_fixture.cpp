/*
 * Lets QML tests draw a glyph, damage its cached file and ask for it again. The calls share one
 * temporary folder but no cache object, so the file is what carries over from one call to the
 * next. The file is located from the emoji, pixel size and ratio, so a test passes the same three
 * values to each step.
 */
#include "emoji_fixture.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QImage>

#include "common/emoji/emoji_cache.h"
#include "common/theme/app_fonts.h"

namespace tidelo::test {

QString EmojiCacheFixture::path(const QString& emoji, int pixelSize, qreal ratio) const {
    return EmojiCache(dir_.path(), AppFonts::textFont()).filePath(emoji, pixelSize, ratio);
}

QVariantMap EmojiCacheFixture::glyph(const QString& emoji, int pixelSize, qreal ratio) const {
    EmojiCache cache(dir_.path(), AppFonts::textFont());
    const EmojiGlyph glyph = cache.glyph(emoji, pixelSize, ratio);
    // Convert to one fixed format first, so that the checksum compares the same byte layout
    // whatever format the cache returned.
    const QImage pixels = glyph.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QByteArray bytes(reinterpret_cast<const char*>(pixels.constBits()), pixels.sizeInBytes());
    return {{QStringLiteral("renders"), cache.renderCount()},
            {QStringLiteral("width"), glyph.image.width()},
            {QStringLiteral("height"), glyph.image.height()},
            {QStringLiteral("ratio"), glyph.image.devicePixelRatio()},
            {QStringLiteral("advance"), glyph.advance},
            {QStringLiteral("ascent"), glyph.ascent},
            {QStringLiteral("lineHeight"), glyph.height},
            {QStringLiteral("pixels"), QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex())}};
}

QString EmojiCacheFixture::fileBytes(const QString& emoji, int pixelSize, qreal ratio) const {
    QFile file(path(emoji, pixelSize, ratio));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(file.readAll().toHex());
}

bool EmojiCacheFixture::spoil(const QString& emoji, int pixelSize, qreal ratio, const QString& how) const {
    const QString file = path(emoji, pixelSize, ratio);
    if (how == QStringLiteral("remove")) return QFile::remove(file);
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite)) return false;
    if (how == QStringLiteral("garbage")) {
        // Opening for reading and writing keeps the old content, so cut it first; otherwise its
        // tail would remain behind the shorter text.
        f.resize(0);
        return f.write("not a picture at all") > 0;
    }
    if (how == QStringLiteral("truncate")) return f.resize(f.size() / 2);
    if (how == QStringLiteral("metrics")) {
        // The picture's width, just after the file's four-byte tag, one pixel off its box.
        QDataStream stream(&f);
        qint32 width = 0;
        if (!f.seek(4)) return false;
        stream >> width;
        // Reading the width moved the position from 4 to 8, so go back before overwriting it. A
        // file too short to hold a width fails here and is not extended.
        if (stream.status() != QDataStream::Ok || !f.seek(4)) return false;
        stream << qint32(width + 1);
        return stream.status() == QDataStream::Ok;
    }
    // An unknown kind of damage reports failure.
    return false;
}

}  // namespace tidelo::test
