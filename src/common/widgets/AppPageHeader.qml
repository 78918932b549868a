import QtQuick

// The white bar at the top of a tab (64 px, a soft shadow below), its content lined up with the
// page's centred column (see AppScrollColumn), so a wide window keeps the title over the cards:
//     AppPageHeader { AppText { anchors.verticalCenter: parent.verticalCenter; text: "今日安排" } }
Item {
    id: header

    default property alias content: area.data

    implicitHeight: 64
    z: 2

    BoxShadow {
        target: box
        radius: 0
        offsetY: 1
        blur: 8
    }
    Rectangle {
        id: box
        anchors.fill: parent
        color: AppColors.surface
    }
    Item {
        id: area
        x: AppTheme.columnX(header.width)
        width: AppTheme.columnWidth(header.width)
        height: header.height
    }
}
