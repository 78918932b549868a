import QtQuick
import Tidelo.Common

// A round light-accent badge with a mark in the middle (the logo "润", 🔔, ⏰).
Rectangle {
    id: badge

    property alias text: mark.text
    property alias textColor: mark.color
    property bool bold: false
    property real size: 88

    implicitWidth: size
    implicitHeight: size
    radius: size / 2
    color: AppColors.primaryLight

    EmojiText {
        id: mark
        anchors.centerIn: parent
        font.pixelSize: badge.size * 0.42
        font.bold: badge.bold
        color: AppColors.primary
    }
}
