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

    // A weight the family has no face for is asked for as the weight of the face it is drawn
    // with, so it shares that face's font engine with the text asking for that weight: demi-bold
    // text (Noto Sans CJK SC has Regular and Bold only: Bold) and figures not in bold (Space Mono
    // ships its Bold face only: Bold).
    Component {
        id: demiBoldTexts
        Item {
            property alias asked: asked
            property alias resolved: resolved
            AppText { id: asked; font.weight: Font.DemiBold; text: "共 2000ml" }
            AppText { id: resolved; y: 40; font.weight: AppTheme.demiBold; text: "共 2000ml" }
        }
    }
    Component {
        id: regularFigures
        Item {
            property alias asked: asked
            property alias resolved: resolved
            MonoText { id: asked; font.weight: Font.Normal; text: "+250ml 08:30" }
            MonoText { id: resolved; y: 40; font.weight: AppFonts.monoRegular; text: "+250ml 08:30" }
        }
    }
    function test_a_missing_weight_asks_for_the_face_it_is_drawn_with_data() {
        return [
            { tag: "demi-bold text", component: demiBoldTexts, weight: () => AppTheme.demiBold },
            { tag: "regular figures", component: regularFigures, weight: () => AppFonts.monoRegular },
        ];
    }
    function test_a_missing_weight_asks_for_the_face_it_is_drawn_with(data) {
        const texts = createTemporaryObject(data.component, test);
        verify(texts);
        compare(data.weight(), Font.Bold);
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
