import QtQuick
import Tidelo.Common

// A round light-accent badge with a mark in the middle (the logo "润", 🔔, ⏰).
Rectangle {
    property alias text: mark.text
    property alias textColor: mark.color
    property alias bold: mark.font.bold
    property real size: 88

    implicitWidth: size
    implicitHeight: size
    radius: size / 2
    color: AppColors.primaryLight

    Text {
        id: mark
        anchors.centerIn: parent
        font.pixelSize: parent.size * 0.42
        color: AppColors.primary
    }
}
