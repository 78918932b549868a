import QtQuick
import QtQuick.Controls.Material

// The app's slider: a 4 px track, accent on the active part and the light accent on the rest,
// an accent thumb with a faint accent halo while pressed.
Slider {
    id: control

    background: Item {
        x: control.leftPadding
        y: control.topPadding + control.availableHeight / 2 - height / 2
        implicitWidth: 200
        implicitHeight: 4
        width: control.availableWidth
        height: 4

        Rectangle {
            anchors.fill: parent
            radius: 2
            color: AppColors.primaryLight
        }
        Rectangle {
            objectName: "activeTrack"
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: control.enabled ? AppColors.primary : AppColors.textHint
        }
    }

    handle: Item {
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + control.availableHeight / 2 - height / 2
        implicitWidth: 20
        implicitHeight: 20

        Rectangle {
            anchors.centerIn: parent
            width: 48
            height: 48
            radius: 24
            color: AppColors.sliderOverlay
            visible: control.pressed
        }
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: control.enabled ? AppColors.primary : AppColors.textHint
        }
    }
}
