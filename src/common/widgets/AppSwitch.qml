import QtQuick
import QtQuick.Controls.Material

// The app's switch: a white thumb in every state on a track that is the accent when on and a
// light grey-blue when off, with no outline. A switch without a text of its own (its label
// sits beside it) is named where it is used (Accessible.name: "开机自动启动").
Switch {
    id: control

    indicator: Item {
        implicitWidth: 40
        implicitHeight: 24
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2

        Rectangle {
            id: track
            objectName: "track"
            anchors.verticalCenter: parent.verticalCenter
            width: 34
            height: 14
            x: 3
            radius: 7
            border.width: 0
            color: !control.enabled ? AppColors.divider
                   : control.checked ? AppColors.primary : AppColors.switchTrackOff
            Behavior on color { ColorAnimation { duration: 150 } }
        }
        Rectangle {
            id: thumbHalo
            anchors.centerIn: thumb
            width: 40
            height: 40
            radius: 20
            color: AppColors.withAlpha(control.checked ? AppColors.primary : AppColors.textHint, 0.12)
            visible: control.pressed || control.visualFocus
        }
        BoxShadow {
            target: thumb
            radius: thumb.radius
            offsetY: 1
            blur: 4
            color: "#33000000"
        }
        Rectangle {
            id: thumb
            objectName: "thumb"
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            radius: 10
            x: control.checked ? parent.width - width : 0
            color: "#FFFFFF"
            border.width: 0
            Behavior on x { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }
        }
    }
}
