import QtQuick
import Tidelo.Common

// A settings choice chip: filled with the accent and white semi-bold text when selected, muted
// otherwise (a shade darker under the pointer); the change animates over 150 ms. Tab reaches it,
// Enter or Space picks it.
Rectangle {
    id: chip

    property string text
    property bool selected: false
    signal clicked()

    implicitWidth: label.implicitWidth + 28
    implicitHeight: 36
    radius: 18
    color: selected ? AppColors.primary : mouse.containsMouse ? AppColors.divider : AppColors.surfaceMuted
    activeFocusOnTab: true
    Keys.onReturnPressed: chip.clicked()
    Keys.onEnterPressed: chip.clicked()
    Keys.onSpacePressed: chip.clicked()
    Behavior on color { ColorAnimation { duration: 150 } }

    AppText {
        id: label
        anchors.centerIn: parent
        text: chip.text
        font.pixelSize: 14
        font.weight: chip.selected ? Font.DemiBold : Font.Normal
        color: chip.selected ? "#FFFFFF" : AppColors.textSecondary
        Behavior on color { ColorAnimation { duration: 150 } }
    }
    FocusRing { radius: chip.radius + 3 }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: chip.clicked()
    }
}
