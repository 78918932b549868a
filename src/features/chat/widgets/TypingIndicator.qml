import QtQuick
import Tidelo.Common

// Three dots that pulse one after another while the assistant thinks or runs tools, next to the
// "润" mark. One 1200 ms cycle repeats for as long as the indicator is on screen; dot i swells to 1.5×
// (easing out) and back (easing in) during the part of the cycle from 0.2·i to 0.2·i + 0.4.
Item {
    id: indicator

    // Position in the cycle, 0 → 1.
    property real phase: 0

    function dotScale(i, t) {
        const start = 0.2 * i;
        if (t < start || t > start + 0.4)
            return 1.0;
        const u = (t - start) / 0.4;
        if (u <= 0.5) {
            const v = u * 2;
            return 1.0 + 0.5 * (1 - (1 - v) * (1 - v));
        }
        const w = (u - 0.5) * 2;
        return 1.5 - 0.5 * w * w;
    }

    objectName: "typingIndicator"
    implicitHeight: row.implicitHeight + 12
    implicitWidth: row.implicitWidth

    NumberAnimation on phase {
        objectName: "typingDots"
        from: 0
        to: 1
        duration: 1200
        loops: Animation.Infinite
        running: OnScreen.shown
    }

    Row {
        id: row
        spacing: 8

        Rectangle {
            width: 32
            height: 32
            radius: 16
            color: AppColors.primaryLight

            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                anchors.centerIn: parent
                text: "润"
                color: AppColors.primary
                font.pixelSize: 15
                font.weight: Font.Bold
            }
        }

        Item {
            width: dots.implicitWidth + 32
            height: 40

            Rectangle {
                anchors.fill: parent
                radius: 16
                color: AppColors.surface
            }
            Rectangle {
                width: 16
                height: 16
                radius: 4
                color: AppColors.surface
                anchors.left: parent.left
                anchors.bottom: parent.bottom
            }

            Row {
                id: dots
                anchors.centerIn: parent
                spacing: 4

                Repeater {
                    model: 3
                    delegate: Rectangle {
                        required property int index
                        width: 7
                        height: 7
                        radius: 3.5
                        color: AppColors.textHint
                        scale: indicator.dotScale(index, indicator.phase)
                    }
                }
            }
        }
    }
}
