import QtQuick
import QtTest
import Tidelo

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
}
