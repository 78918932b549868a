#pragma once

#include <QFont>
#include <QHash>
#include <QImage>
#include <QString>

namespace tidelo {

// One emoji as a line of the app's text shows it at one size: its picture (in device pixels,
// with that pixel ratio set) and the box a Text item gives it (in logical pixels). The box is
// the emoji's advance wide and the text font's line high, its baseline where the text's is, so
// an Emoji item sits where the same emoji as text would.
struct EmojiGlyph {
    QImage image;
    qreal advance = 0;
    qreal ascent = 0;
    qreal height = 0;

    bool isNull() const { return image.isNull(); }
};

// The emoji the screens show as fixed decorations ("💧 喝水打卡", the weather, the drinks' icons),
// drawn once per size and kept as small files of raw pixels. Laying out or drawing a colour emoji as text
// opens the colour emoji font and decodes its large bitmaps, even just to measure a line: the
// biggest single cost of the first frame. From the second start on, a screen's emoji are a few
// small file reads instead, and the colour font is never opened. Text a person typed (chat,
// notes) stays text. A missing or unreadable file is drawn again and rewritten.
//
// Not thread-safe: used on the GUI thread.
class EmojiCache {
public:
    // `directory` holds the files (created when first needed; empty: memory only). `font` is
    // the text font the emoji would be set in, whose families end with the colour emoji font.
    EmojiCache(QString directory, QFont font);

    // The emoji (or short symbol sequence) `emoji` at font pixel size `pixelSize`, drawn for
    // `devicePixelRatio` device pixels per logical pixel. Null for an empty text or size.
    EmojiGlyph glyph(const QString& emoji, int pixelSize, qreal devicePixelRatio);

    // How many glyphs this cache drew with the font (rather than read from its folder or memory).
    int renderCount() const { return renders_; }
    // The file that holds a glyph (what `glyph` reads and writes).
    QString filePath(const QString& emoji, int pixelSize, qreal devicePixelRatio) const;

    // The app's cache: <cache folder>/emoji-<version>, with the app's text font.
    static EmojiCache& shared();

    // The emoji a text starts with ("💧" of "💧 喝水打卡", "☀️" of "☀️ 晴", a whole ZWJ family or
    // a flag), or "" when it starts with anything else, a text-style symbol such as "✓" included.
    static QString leadingEmoji(const QString& text);

private:
    EmojiGlyph render(const QString& emoji, int pixelSize, qreal devicePixelRatio);
    static EmojiGlyph read(const QString& path, qreal devicePixelRatio);
    static void write(const QString& path, const EmojiGlyph& glyph);

    QString directory_;
    QFont font_;
    QHash<QString, EmojiGlyph> memory_;
    int renders_ = 0;
};

}  // namespace tidelo
