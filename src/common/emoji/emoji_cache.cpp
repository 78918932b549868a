#include "emoji_cache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QDataStream>
#include <QFile>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextLayout>
#include <QtMath>
#include <cstring>

#include "common/theme/app_fonts.h"
#include "utils/log.h"

namespace tidelo {

namespace {

// Bumped when the drawing or the file layout changes, so older files are simply not read.
constexpr int kFormatVersion = 2;

// A glyph's file: this tag, then (QDataStream) the picture's width and height in device pixels
// (qint32) and the box's advance, ascent and height (double), then the pixels as they lie in
// memory (premultiplied ARGB32, row by row). Raw, not PNG: reading a few kilobytes takes no
// image decoder, and an image reader that is not told the format up front would load every image
// format plugin on the system to ask them.
constexpr char kFileTag[4] = {'T', 'E', 'M', 'J'};
constexpr qint64 kHeaderSize = sizeof(kFileTag) + 2 * sizeof(qint32) + 3 * sizeof(double);

// Characters shown as emoji without a variation selector (Unicode's Emoji_Presentation) in the
// Basic Multilingual Plane; nearly everything from U+1F000 on is, too. Pairs of first, last.
constexpr char32_t kBmpEmojiRanges[][2] = {
    {0x231A, 0x231B}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3}, {0x25FD, 0x25FE}, {0x2614, 0x2615},
    {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1}, {0x26AA, 0x26AB}, {0x26BD, 0x26BE},
    {0x26C4, 0x26C5}, {0x26CE, 0x26CE}, {0x26D4, 0x26D4}, {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5},
    {0x26FA, 0x26FA}, {0x26FD, 0x26FD}, {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728}, {0x274C, 0x274C},
    {0x274E, 0x274E}, {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797}, {0x27B0, 0x27B0}, {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55}};

constexpr char32_t kVariationSelector16 = 0xFE0F;
constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr char32_t kKeycap = 0x20E3;

bool isSkinTone(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }
bool isRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

bool isEmojiPresentation(char32_t c) {
    if (c >= 0x1F000 && c <= 0x1FAFF) return !isSkinTone(c);
    for (const auto& range : kBmpEmojiRanges) {
        if (c >= range[0] && c <= range[1]) return true;
    }
    return false;
}

QString ratioKey(qreal devicePixelRatio) { return QString::number(qRound(devicePixelRatio * 100)); }

}  // namespace

EmojiCache::EmojiCache(QString directory, QFont font) : directory_(std::move(directory)), font_(std::move(font)) {}

EmojiCache& EmojiCache::shared() {
    static EmojiCache cache = [] {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
        return EmojiCache(base.isEmpty() ? QString() : base + QStringLiteral("/emoji-%1").arg(kFormatVersion),
                          AppFonts::textFont());
    }();
    return cache;
}

QString EmojiCache::leadingEmoji(const QString& text) {
    const QList<uint> points = text.left(64).toUcs4();
    if (points.isEmpty()) return {};
    const auto at = [&](qsizetype i) -> char32_t { return i < points.size() ? char32_t(points[i]) : 0; };
    qsizetype end = 0;
    if (isRegionalIndicator(at(0))) {
        if (!isRegionalIndicator(at(1))) return {};
        end = 2;  // a flag is a pair
    } else if (isEmojiPresentation(at(0)) || at(1) == kVariationSelector16) {
        end = 1;
        // Modifiers, and further pictographs joined by a zero-width joiner (👨‍👩‍👧, ❤️‍🔥).
        for (;;) {
            const char32_t next = at(end);
            if (next == kVariationSelector16 || next == kKeycap || isSkinTone(next)) {
                ++end;
            } else if (next == kZeroWidthJoiner && at(end + 1) != 0) {
                end += 2;
            } else {
                break;
            }
        }
    } else {
        return {};
    }
    qsizetype units = 0;
    for (qsizetype i = 0; i < end; ++i) units += QChar::requiresSurrogates(points[i]) ? 2 : 1;
    return text.left(units);
}

QString EmojiCache::filePath(const QString& emoji, int pixelSize, qreal devicePixelRatio) const {
    if (directory_.isEmpty()) return {};
    QStringList points;
    for (uint point : emoji.toUcs4()) points << QString::number(point, 16);
    QString name = points.join(QLatin1Char('-'));
    // Icons can be any text (a drink's icon comes from the store): long ones by their hash.
    if (name.size() > 64) name = QString::fromLatin1(QCryptographicHash::hash(emoji.toUtf8(), QCryptographicHash::Sha1).toHex());
    return QStringLiteral("%1/%2_%3px_%4.argb").arg(directory_, name).arg(pixelSize).arg(ratioKey(devicePixelRatio));
}

EmojiGlyph EmojiCache::glyph(const QString& emoji, int pixelSize, qreal devicePixelRatio) {
    if (emoji.isEmpty() || pixelSize <= 0 || devicePixelRatio <= 0) return {};
    const QString key = emoji + QLatin1Char('\n') + QString::number(pixelSize) + QLatin1Char('@') + ratioKey(devicePixelRatio);
    if (const auto found = memory_.constFind(key); found != memory_.constEnd()) return *found;

    const QString path = filePath(emoji, pixelSize, devicePixelRatio);
    EmojiGlyph glyph = path.isEmpty() ? EmojiGlyph() : read(path, devicePixelRatio);
    if (glyph.isNull()) {
        glyph = render(emoji, pixelSize, devicePixelRatio);
        if (!glyph.isNull() && !path.isEmpty()) write(path, glyph);
    }
    memory_.insert(key, glyph);
    return glyph;
}

EmojiGlyph EmojiCache::render(const QString& emoji, int pixelSize, qreal devicePixelRatio) {
    ++renders_;
    QFont font = font_;
    font.setPixelSize(pixelSize);
    // Laid out as a Text item lays out its one line, so the box matches the text it replaces.
    QTextLayout layout(emoji, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setLineWidth(1e6);
    layout.endLayout();
    if (!line.isValid()) return {};

    EmojiGlyph glyph;
    glyph.advance = line.naturalTextWidth();
    glyph.ascent = line.ascent();
    glyph.height = line.height();
    if (glyph.advance <= 0 || glyph.height <= 0) return {};
    QImage image(qCeil(glyph.advance * devicePixelRatio), qCeil(glyph.height * devicePixelRatio),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    layout.draw(&painter, QPointF(0, 0));
    painter.end();
    glyph.image = image;
    return glyph;
}

EmojiGlyph EmojiCache::read(const QString& path, qreal devicePixelRatio) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    QDataStream in(bytes);
    char tag[sizeof(kFileTag)] = {};
    qint32 width = 0;
    qint32 height = 0;
    EmojiGlyph glyph;
    in.readRawData(tag, sizeof(tag));
    in >> width >> height >> glyph.advance >> glyph.ascent >> glyph.height;
    // A file cut short, spoilt or written by something else: drawn again.
    if (in.status() != QDataStream::Ok || std::memcmp(tag, kFileTag, sizeof(tag)) != 0 || glyph.advance <= 0 ||
        glyph.height <= 0 || width != qCeil(glyph.advance * devicePixelRatio) ||
        height != qCeil(glyph.height * devicePixelRatio) || bytes.size() != kHeaderSize + qint64(width) * height * 4)
        return {};
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), bytes.constData() + kHeaderSize + qint64(y) * width * 4, size_t(width) * 4);
    image.setDevicePixelRatio(devicePixelRatio);
    glyph.image = image;
    return glyph;
}

void EmojiCache::write(const QString& path, const EmojiGlyph& glyph) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        log::line(QStringLiteral("EmojiCache: cannot create %1").arg(QFileInfo(path).absolutePath()));
        return;
    }
    const QImage image = glyph.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        QDataStream out(&file);
        out.writeRawData(kFileTag, sizeof(kFileTag));
        out << qint32(image.width()) << qint32(image.height()) << glyph.advance << glyph.ascent << glyph.height;
        for (int y = 0; y < image.height(); ++y)
            out.writeRawData(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 4);
        if (out.status() == QDataStream::Ok && file.commit()) return;
    }
    log::line(QStringLiteral("EmojiCache: cannot write %1").arg(path));
}

}  // namespace tidelo
