import QtQuick
import QtQuick.Controls.Material
import Tidelo.Common

// The window's stack of screens (see Main.qml), built right after the first frame: the first
// screen is shown on its own until then, so the first frame needs none of Quick Controls.
// The Controls on the screens take the app's text font from it, as they would from an
// application window; the Material colours come from qtquickcontrols2.conf.
StackView {
    objectName: "navigator"
    font: AppFonts.textFont

    // Tooltips share one popup, which would take Quick Controls' own font.
    Component.onCompleted: ToolTip.toolTip.font = AppFonts.textFont

    // Takes in a screen built before the stack was: it goes on the stack as it is, and is
    // destroyed when it leaves it, as a screen the stack built itself would be.
    function adopt(screen) {
        screen.width = Qt.binding(() => width);
        screen.height = Qt.binding(() => height);
        push(screen, {}, StackView.Immediate);
        screen.StackView.removed.connect(() => screen.destroy());
    }

    // The first screen, when the stack was built before it (no transition: nothing was shown).
    function pushFirst(component, properties) {
        return push(component, properties, StackView.Immediate);
    }

    // Back to `screen` at once, taking off what was pushed over it.
    function popTo(screen) {
        if (currentItem !== screen)
            pop(screen, StackView.Immediate);
    }
}
