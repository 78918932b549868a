import QtQuick
import Tidelo.Common

// A value badge beside a slider's label ("2275ml", "65kg"): a figure on the light accent.
Rectangle {
    property alias text: label.text

    implicitWidth: label.implicitWidth + 20
    implicitHeight: label.implicitHeight + 8
    radius: 10
    color: AppColors.primaryLight

    MonoText {
        id: label
        objectName: "badgeText"
        anchors.centerIn: parent
        font.pixelSize: 14
        color: AppColors.primaryDark
    }
}
