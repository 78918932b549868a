import QtQuick
import QtQuick.Controls.Material
import Tidelo.Common

// An outlined button of the plan tab: a thin border and label in `tint`, an optional icon from
// AppIcon before the label, no fill.
Button {
    id: control

    property color tint: AppColors.primary
    property string iconName: ""

    leftPadding: 14
    rightPadding: 14
    topPadding: 12
    bottomPadding: 12
    topInset: 0
    bottomInset: 0
    font.pixelSize: 14
    font.capitalization: Font.MixedCase
    font.weight: Font.DemiBold
    Material.foreground: tint
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    HoverHandler { cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor }

    contentItem: Item {
        // From the parts: a Row reports no implicit size of its own.
        implicitWidth: label.implicitWidth + (control.iconName !== "" ? 24 : 0)
        implicitHeight: Math.max(label.implicitHeight, control.iconName !== "" ? 18 : 0)
        Row {
            id: row
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            spacing: 6
            AppIcon {
                visible: control.iconName !== ""
                name: control.iconName
                size: 18
                color: label.color
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                id: label
                objectName: "buttonLabel"
                width: Math.min(implicitWidth, row.parent.width - (control.iconName !== "" ? 24 : 0))
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                font: control.font
                elide: Text.ElideRight
                color: control.enabled ? control.tint : AppColors.textHint
            }
        }
    }

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 44
        radius: AppTheme.buttonRadius
        color: control.down ? AppColors.withAlpha(control.tint, 0.14)
               : control.hovered ? AppColors.withAlpha(control.tint, 0.06) : "transparent"
        border.width: 1.2
        border.color: control.enabled ? control.tint : AppColors.divider
        FocusRing {
            shown: control.visualFocus
            radius: AppTheme.buttonRadius + 3
        }
    }
}
