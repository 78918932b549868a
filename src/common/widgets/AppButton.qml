import QtQuick

// The app's filled ("elevated") button: accent fill, white bold label, radius 14, a soft shadow in
// the fill's colour. `fillColor` / `textColor` give the destructive and other variants. Reached
// with Tab (an outline shows the keyboard's focus); Enter or Space presses it.
ButtonBase {
    id: control

    property color fillColor: AppColors.primary
    // Shadow under the button (elevation 2); off for flat use.
    property bool elevated: true

    textColor: "#FFFFFF"
    leftPadding: 20
    rightPadding: 20
    topPadding: 14
    bottomPadding: 14
    font.pixelSize: 15
    font.weight: Font.Bold

    background: Item {
        implicitWidth: 64
        implicitHeight: 0
        BoxShadow {
            target: fill
            visible: control.elevated && control.enabled
            radius: fill.radius
            offsetY: control.down ? 4 : 2
            blur: control.down ? 10 : 6
            color: AppColors.withAlpha(control.fillColor, 0.35)
        }
        Rectangle {
            id: fill
            anchors.fill: parent
            radius: AppTheme.buttonRadius
            color: !control.enabled ? AppColors.divider
                   : control.down ? Qt.darker(control.fillColor, 1.12)
                   : control.hovered ? Qt.lighter(control.fillColor, 1.06)
                   : control.fillColor
            Behavior on color { ColorAnimation { duration: 120 } }
        }
        FocusRing {
            shown: control.visualFocus
            radius: AppTheme.buttonRadius + 3
        }
    }
}
