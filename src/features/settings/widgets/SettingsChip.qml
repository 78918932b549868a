import QtQuick

// A settings choice chip: filled with the accent and white semi-bold text when selected, muted
// otherwise; the change animates over 150 ms.
Rectangle {
    id: chip

    property string text
    property bool selected: false
    signal clicked()

    implicitWidth: label.implicitWidth + 28
    implicitHeight: 36
    radius: 18
    color: selected ? AppColors.primary : AppColors.surfaceMuted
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
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: chip.clicked()
    }
}
