import QtQuick
import QtTest
import Tidelo
import TideloTest

// The emoji of the screens' decorations are pictures from a cache: drawn once per size and pixel
// ratio, read back on later starts, drawn again when their file is gone or spoilt; shown in the
// box the same emoji as text would take, so lines and rows look as they did.
TestCase {
    id: test
    name: "Emoji"
    when: windowShown
    width: 400
    height: 300

    Component {
        id: fixtureComponent
        EmojiCacheFixture {}
    }
    Component {
        id: textComponent
        Text {}
    }
    Component {
        id: emojiComponent
        Emoji {}
    }
    Component {
        id: emojiTextComponent
        EmojiText {}
    }

    function test_a_glyph_is_drawn_once_then_read_back() {
        const cache = createTemporaryObject(fixtureComponent, test);
        const first = cache.glyph("💧", 15, 2);
        compare(first.renders, 1);
        compare(first.ratio, 2);
        verify(first.width >= 2 * first.advance && first.height >= 2 * first.lineHeight, "drawn at twice the size");
        const file = cache.fileBytes("💧", 15, 2);
        verify(file.length > 0, "the picture is kept in the folder");

        const again = cache.glyph("💧", 15, 2);
        compare(again.renders, 0, "a later start reads the picture instead of drawing it");
        compare(again.pixels, first.pixels);
        compare(again.advance, first.advance);
        compare(again.ascent, first.ascent);
        compare(again.lineHeight, first.lineHeight);
        compare(cache.fileBytes("💧", 15, 2), file, "and leaves the file as it was");

        // Another size or pixel ratio is a picture of its own.
        compare(cache.glyph("💧", 15, 1).renders, 1);
        compare(cache.glyph("💧", 20, 2).renders, 1);
        compare(cache.glyph("🔥", 15, 2).renders, 1);
    }

    function test_a_spoilt_file_is_drawn_again_data() {
        return [
            { tag: "missing", how: "remove" },
            { tag: "not a picture", how: "garbage" },
            { tag: "cut short", how: "truncate" },
            { tag: "picture and box disagree", how: "metrics" }
        ];
    }

    function test_a_spoilt_file_is_drawn_again(data) {
        const cache = createTemporaryObject(fixtureComponent, test);
        const first = cache.glyph("🔥", 13, 1);
        verify(cache.spoil("🔥", 13, 1, data.how));
        const again = cache.glyph("🔥", 13, 1);
        compare(again.renders, 1);
        compare(again.pixels, first.pixels);
        compare(again.advance, first.advance);
        compare(cache.glyph("🔥", 13, 1).renders, 0, "and written again");
    }

    function test_leading_emoji_data() {
        return [
            { tag: "emoji, space, text", text: "💧 喝水打卡", emoji: "💧" },
            { tag: "no space", text: "🔥连续天数", emoji: "🔥" },
            { tag: "variation selector", text: "☀️ 晴", emoji: "☀️" },
            { tag: "emoji of the first plane", text: "⛅", emoji: "⛅" },
            { tag: "joined family", text: "👨‍👩‍👧 家人", emoji: "👨‍👩‍👧" },
            { tag: "skin tone", text: "👋🏽 你好", emoji: "👋🏽" },
            { tag: "flag", text: "🇨🇳 中国", emoji: "🇨🇳" },
            { tag: "text-style check mark", text: "✓ 喝了 500ml", emoji: "" },
            { tag: "arrow", text: "↑", emoji: "" },
            { tag: "emoji further on", text: "已记录 💧", emoji: "" },
            { tag: "empty", text: "", emoji: "" }
        ];
    }

    function test_leading_emoji(data) {
        compare(Emojis.leading(data.text), data.emoji);
    }

    function test_an_emoji_takes_the_box_of_the_text_data() {
        const rows = [];
        for (const emoji of ["💧", "🎉", "☀️"]) {
            for (const px of [12, 15, 20, 34])
                rows.push({ tag: emoji + " " + px + "px", emoji: emoji, px: px });
        }
        return rows;
    }

    function test_an_emoji_takes_the_box_of_the_text(data) {
        const text = createTemporaryObject(textComponent, test, { text: data.emoji, "font.pixelSize": data.px });
        const emoji = createTemporaryObject(emojiComponent, test, { text: data.emoji, pixelSize: data.px });
        fuzzyCompare(emoji.implicitWidth, text.implicitWidth, 0.01);
        compare(emoji.implicitHeight, text.implicitHeight);
        fuzzyCompare(emoji.baselineOffset, text.baselineOffset, 0.01);
    }

    function test_a_line_with_an_emoji_takes_the_box_of_the_text_data() {
        return [
            { tag: "button", text: "💧 喝水打卡", px: 15, bold: true, width: 0 },
            { tag: "label", text: "🔥连续天数", px: 12, bold: false, width: 0 },
            { tag: "no emoji", text: "✓ 喝了 500ml 大杯", px: 15, bold: true, width: 0 },
            { tag: "wrapped greeting", text: "👋 早上好，一个名字很长很长很长的用户", px: 18, bold: true, width: 150 }
        ];
    }

    function test_a_line_with_an_emoji_takes_the_box_of_the_text(data) {
        const props = { text: data.text, "font.pixelSize": data.px, "font.bold": data.bold };
        if (data.width > 0) {
            props.width = data.width;
            props.wrapMode = Text.Wrap;
        }
        const text = createTemporaryObject(textComponent, test, props);
        const line = createTemporaryObject(emojiTextComponent, test, props);
        fuzzyCompare(line.implicitWidth, text.implicitWidth, 0.01);
        compare(line.implicitHeight, text.implicitHeight);
        fuzzyCompare(line.baselineOffset, text.baselineOffset, 0.01);
        compare(line.text, data.text);
    }

    // The picture is there: some pixels of the drop are coloured, as the emoji font draws it.
    function test_an_emoji_is_drawn() {
        const emoji = createTemporaryObject(emojiComponent, test, { text: "💧", pixelSize: 34 });
        let grabbed = null;
        verify(emoji.grabToImage(result => grabbed = QmlTest.keep(result)));
        tryVerify(() => grabbed !== null);
        let coloured = 0;
        for (let y = 0; y < grabbed.height; ++y) {
            for (let x = 0; x < grabbed.width; ++x) {
                const c = grabbed.pixel(x, y);
                if (c.a > 0.5 && c.b > c.r + 0.2)
                    ++coloured;
            }
        }
        verify(coloured > 100, "blue pixels of the drop: " + coloured);
    }
}
