import QtQuick
import QtQuick.Controls.Material
import Tidelo.Common

// The drink list's one menu, built by the list the first time a row asks for it (a menu is a
// popup with a list view inside: nothing the first frame needs). "再记一杯" hands back the entry
// of the row it was opened on.
// No image anywhere in it (check mark, submenu arrow, the style's shadow): Qt 6.4 keeps such
// images' textures after a menu opened from the keyboard or by a long press has gone.
Menu {
    id: menu

    // The entry of the row it was opened on (ml, description, icon, time).
    property var log: null

    signal againRequested(var log)

    objectName: "logMenu"
    // A popup takes no font from the window it shows in: the app's text font, as on the screens.
    font: AppFonts.textFont
    background: Rectangle {
        implicitWidth: 160
        implicitHeight: 40
        radius: 12
        color: AppColors.surface
        border.width: 1
        border.color: AppColors.divider
    }
    MenuItem {
        objectName: "logMenuAgain"
        indicator: null
        arrow: null
        text: "再记一杯"
        onTriggered: menu.againRequested(menu.log)
    }
}
