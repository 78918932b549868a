import QtQuick
import QtQuick.Controls.Material

// A full-width outlined button with an icon from the app's set (icon.name) before its label.
Button {
    id: control

    flat: true
    topInset: 0
    bottomInset: 0
    topPadding: 12
    bottomPadding: 12
    font.pixelSize: 15
    font.weight: AppTheme.demiBold

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            AppIcon { anchors.verticalCenter: parent.verticalCenter; name: control.icon.name; size: 20; color: AppColors.primary }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                font: control.font
                color: AppColors.primary
            }
        }
    }
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    HoverHandler { cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor }
    background: Rectangle {
        implicitHeight: 44
        radius: AppTheme.buttonRadius
        color: control.down ? AppColors.primaryLight
               : control.hovered ? AppColors.withAlpha(AppColors.primary, 0.06) : "transparent"
        border.width: 1.5
        border.color: AppColors.primary
        FocusRing {
            shown: control.visualFocus
            radius: AppTheme.buttonRadius + 3
        }
    }
}
