import QtQuick
import Tidelo.Common

// A line of text that may start with an emoji used as a decoration ("💧 喝水打卡", "👋 早上好，…",
// "🔥 连续 3 天"): the emoji is an Emoji item (a cached picture), the rest is text, so laying the
// line out never opens the colour emoji font. It looks as the same line set as one Text would:
// on the first line the text starts after the emoji's advance (wrapped lines start at the left
// edge, under the emoji), left-aligned or centred, baselines together. `text` is the line as
// written, emoji included. Sizes are in pixels (font.pixelSize). Text a person typed stays text.
Item {
    id: root

    property string text
    property alias font: label.font
    property alias color: label.color
    property alias wrapMode: label.wrapMode
    property alias elide: label.elide
    property alias horizontalAlignment: label.horizontalAlignment
    property alias verticalAlignment: label.verticalAlignment
    readonly property string emoji: Emojis.leading(text)
    // The emoji's size against the text's, and a round backdrop behind it: on a filled button
    // the pale 💧 at the text's size is a faint smudge.
    property real emojiScale: 1
    property color emojiBackdrop: "transparent"

    // The text's own width on one line: a wrapped Text's implicit width is worked out with the
    // first line's shift below applied to an unbounded line, which overstates it.
    implicitWidth: glyph.width + (label.wrapMode === Text.NoWrap ? label.implicitWidth : natural.advanceWidth)
    implicitHeight: label.implicitHeight
    baselineOffset: label.baselineOffset

    // One line for a screen reader, emoji and text together (the pieces are not exposed).
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Text {
        id: label
        width: root.width
        height: root.height
        text: root.text.substring(root.emoji.length)
        // The first line starts after the emoji; centred, its text is centred in what is left,
        // which puts emoji and text together where the one Text had them.
        onLineLaidOut: line => {
            if (line.number === 0 && glyph.width > 0) {
                line.x += glyph.width;
                line.width -= glyph.width;
            }
        }
    }
    TextMetrics {
        id: natural
        font: label.font
        text: label.text
    }
    Rectangle {
        objectName: "emojiBackdrop"
        visible: root.emojiBackdrop.a > 0 && root.emoji.length > 0
        width: glyph.height
        height: glyph.height
        radius: height / 2
        x: glyph.x + (glyph.width - width) / 2 - 2
        y: glyph.y
        color: root.emojiBackdrop
    }
    Emoji {
        id: glyph
        objectName: "emojiGlyph"
        text: root.emoji
        pixelSize: Math.round(label.font.pixelSize * root.emojiScale)
        x: label.horizontalAlignment === Text.AlignHCenter
           ? Math.max(0, (root.width - glyph.width - label.contentWidth) / 2) : 0
        y: label.baselineOffset - glyph.baselineOffset
    }
}
