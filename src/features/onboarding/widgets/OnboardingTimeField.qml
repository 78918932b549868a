import QtQuick
import QtQuick.Layouts
import Tidelo.Common

// A full-width field showing a time ("07:00") as a figure with a clock icon at the right end.
// Tapping it opens the keyboard-entry time picker at that time; a confirmed time is handed to
// picked("HH:mm"), a cancel changes nothing. Tab reaches it; Enter or Space opens the picker.
Rectangle {
    id: field

    property string time
    // What the time is, for a screen reader ("起床时间").
    property string label
    signal picked(string time)

    function open() {
        AppTimePicker.pick(field, field.time).then(result => {
            if (result !== undefined && field)
                field.picked(result);
        });
    }

    implicitHeight: 52
    radius: 14
    color: AppColors.surfaceMuted
    border.width: 1
    border.color: mouse.containsMouse ? AppColors.primary : AppColors.divider

    MonoText {
        objectName: "timeText"
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: field.time
        font.pixelSize: 20
        color: AppColors.textPrimary
    }
    AppIcon {
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        name: "clock"
        size: 22
        color: AppColors.primary
    }
    TapArea {
        id: mouse
        radius: field.radius
        hoverTint: false
        Accessible.name: field.label + " " + field.time
        onClicked: field.open()
    }
}
