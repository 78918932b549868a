import QtQuick
import Tidelo.Common

// The day's progress: the ring (see RingPainter) with the amount in the middle, as a figure over
// "ml". `progress` 1.0 = goal reached; values outside 0..1 are allowed and clamped when drawn.
Item {
    id: ring

    property real progress: 0
    property int currentMl: 0
    property real size: 120

    implicitWidth: size
    implicitHeight: size

    RingPainter {
        objectName: "ringPainter"
        anchors.fill: parent
        progress: ring.progress
    }

    Column {
        anchors.centerIn: parent
        spacing: 0

        MonoText {
            objectName: "ringAmount"
            Accessible.name: text + " ml"
            anchors.horizontalCenter: parent.horizontalCenter
            text: String(ring.currentMl)
            font.pixelSize: 22  // 21.6 in the design; text sizes are whole pixels here
            color: AppColors.primary
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "ml"
            font.pixelSize: 10  // 9.6 in the design
            color: AppColors.textHint
        }
    }
}
