import QtQuick
import Tidelo.Common

// One choice list as pills that wrap onto further rows: the selected pill is filled with the
// accent and has white, bolder text; the others are muted. Tapping a pill emits chosen(option).
Flow {
    id: chips

    property var options: []
    property string selected
    signal chosen(string option)

    spacing: 8

    Repeater {
        model: chips.options

        delegate: Rectangle {
            id: pill
            required property string modelData
            readonly property bool isSelected: modelData === chips.selected

            objectName: "chip_" + modelData
            width: label.implicitWidth + 32
            height: 36
            radius: 18
            color: isSelected ? AppColors.primary : AppColors.surfaceMuted
            Behavior on color { ColorAnimation { duration: 150 } }

            AppText {
                id: label
                anchors.centerIn: parent
                text: pill.modelData
                font.pixelSize: 14
                font.weight: pill.isSelected ? Font.DemiBold : Font.Normal
                color: pill.isSelected ? "#FFFFFF" : AppColors.textSecondary
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: chips.chosen(pill.modelData)
            }
        }
    }
}
