import QtQuick

// The grip at the top of a bottom sheet: a 36 × 4 rounded bar, centred, 8 px of space below.
Item {
    implicitHeight: 4 + 8
    implicitWidth: 36

    Rectangle {
        objectName: "dragHandleBar"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 0
        width: 36
        height: 4
        radius: 2
        color: AppColors.divider
    }
}
