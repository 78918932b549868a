import QtQuick
import Tidelo.Common

// A light accent pill holding a figure, e.g. "65 kg" or "每日目标: 2275 ml".
Rectangle {
    property alias text: label.text

    implicitWidth: label.implicitWidth + 32
    implicitHeight: label.implicitHeight + 14
    radius: height / 2
    color: AppColors.primaryLight

    MonoText {
        id: label
        objectName: "pillText"
        anchors.centerIn: parent
        font.pixelSize: 16
        color: AppColors.primaryDark
    }
}
