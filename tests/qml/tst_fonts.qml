import QtQuick
import QtTest
import Tidelo
import TideloTest

// The two families resolve to real fonts: Space Mono (shipped with the app) for figures and the
// Simplified Chinese Noto face for text, rather than whatever the system falls back to.
TestCase {
    id: test
    name: "Fonts"
    when: windowShown

    Component {
        id: textsComponent
        Item {
            property alias figure: figure
            property alias body: body
            MonoText { id: figure; text: "1250" }
            AppText { id: body; y: 40; text: "今天喝水了吗" }
        }
    }

    function test_figures_in_space_mono_bold_and_text_in_noto_sc() {
        verify(AppFonts.spaceMonoAvailable, "the bundled Space Mono is loaded from the app's resources");
        compare(AppFonts.monoFamily, "Space Mono");
        const texts = createTemporaryObject(textsComponent, test);
        verify(texts);
        compare(texts.figure.fontInfo.family, "Space Mono");
        verify(texts.figure.fontInfo.bold);
        compare(texts.body.fontInfo.family, "Noto Sans CJK SC");
    }

    // Demi-bold text asks for the weight of the face a demi-bold request is drawn with, so it
    // shares that face's font engine with the text asking for that weight. Noto Sans CJK SC has
    // Regular and Bold only: Bold.
    Component {
        id: weightsComponent
        Item {
            property alias asked: asked
            property alias resolved: resolved
            AppText { id: asked; font.weight: Font.DemiBold; text: "共 2000ml" }
            AppText { id: resolved; y: 40; font.weight: AppTheme.demiBold; text: "共 2000ml" }
        }
    }
    function test_demi_bold_asks_for_the_face_it_is_drawn_with() {
        const texts = createTemporaryObject(weightsComponent, test);
        verify(texts);
        compare(AppTheme.demiBold, Font.Bold);
        compare(texts.resolved.fontInfo.styleName, texts.asked.fontInfo.styleName);
        compare(texts.resolved.implicitWidth, texts.asked.implicitWidth);
        // Drawn alike, pixel for pixel.
        let asked = null;
        let resolved = null;
        verify(texts.asked.grabToImage(result => asked = QmlTest.keep(result)));
        verify(texts.resolved.grabToImage(result => resolved = QmlTest.keep(result)));
        tryVerify(() => asked !== null && resolved !== null);
        compare([resolved.width, resolved.height], [asked.width, asked.height]);
        let differing = 0;
        let inked = 0;
        for (let y = 0; y < asked.height; ++y) {
            for (let x = 0; x < asked.width; ++x) {
                const a = asked.pixel(x, y);
                if (a.a > 0)
                    ++inked;
                if (!Qt.colorEqual(a, resolved.pixel(x, y)))
                    ++differing;
            }
        }
        verify(inked > 20, "the text is drawn");
        compare(differing, 0);
    }
}
