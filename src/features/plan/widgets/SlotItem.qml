import QtQuick
import QtQuick.Layouts
import Tidelo.Common

// One slot of the timeline: a rail with a marker (and a line down to the next slot unless this is
// the last), and a box with the time, the note and the amount. Ticked slots are green; the next
// slot within half an hour has a pulsing accent border; past slots not ticked are faded.
Item {
    id: item

    property string time
    property int ml
    property string note
    property bool ticked: false
    // "past", "near" or "later", as the controller saw it when the timeline was last rebuilt.
    property string slotState: "later"
    property bool last: false

    // 0 → 1 → 0 over two seconds while the slot is near and not ticked, and the timeline on screen.
    property real pulse: 0
    readonly property bool pulsing: !ticked && slotState === "near"

    signal tapped()

    implicitHeight: box.height + (last ? 0 : 12)
    opacity: slotState === "past" && !ticked ? 0.5 : 1

    SequentialAnimation {
        id: pulseAnimation
        objectName: "slotPulse"
        running: item.pulsing && OnScreen.shown && UserPresence.recent
        loops: Animation.Infinite
        NumberAnimation { target: item; property: "pulse"; from: 0; to: 1; duration: 1000 }
        NumberAnimation { target: item; property: "pulse"; from: 1; to: 0; duration: 1000 }
        onRunningChanged: if (!running) item.pulse = 0
    }

    // Rail: marker and the line below it.
    Item {
        id: rail
        width: 24
        height: parent.height

        Rectangle {
            id: marker
            objectName: "slotMarker"
            anchors.horizontalCenter: parent.horizontalCenter
            y: (box.height - height) / 2
            width: 14
            height: 14
            radius: 7
            color: item.ticked ? AppColors.success : AppColors.surface
            border.width: 2
            border.color: item.ticked ? AppColors.success
                          : item.slotState === "near" ? AppColors.primary
                          : item.slotState === "past" ? AppColors.textHint : AppColors.divider
            Behavior on color { ColorAnimation { duration: 200 } }
            Behavior on border.color { ColorAnimation { duration: 200 } }
            AppIcon {
                anchors.centerIn: parent
                visible: item.ticked
                name: "check"
                size: 10
                color: "#FFFFFF"
            }
        }
        Rectangle {
            objectName: "slotLine"
            visible: !item.last
            anchors.horizontalCenter: parent.horizontalCenter
            y: marker.y + marker.height + 2
            width: 1.5
            height: Math.max(0, parent.height - y + marker.y - 2)
            color: item.ticked ? AppColors.withAlpha(AppColors.success, 0.3) : AppColors.divider
        }
    }

    Rectangle {
        id: box
        objectName: "slotBox"
        x: rail.width + 10
        width: parent.width - x
        height: boxRow.implicitHeight + 24
        radius: 12
        color: item.ticked ? "#E8F5E9"
               : item.slotState === "near" ? AppColors.withAlpha(AppColors.primary, 0.08)
               : AppColors.surfaceMuted
        border.width: item.slotState === "near" && !item.ticked ? 1.5 : 0
        border.color: AppColors.withAlpha(AppColors.primary, 0.2 + 0.5 * item.pulse)

        RowLayout {
            id: boxRow
            anchors.verticalCenter: parent.verticalCenter
            x: 12
            width: parent.width - 24
            spacing: 10

            Rectangle {
                implicitWidth: timeText.implicitWidth + 14
                implicitHeight: timeText.implicitHeight + 6
                radius: 8
                color: item.ticked ? AppColors.withAlpha(AppColors.success, 0.15) : AppColors.primaryLight
                MonoText {
                    id: timeText
                    objectName: "slotTime"
                    anchors.centerIn: parent
                    text: item.time
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: item.ticked ? AppColors.success : AppColors.primary
                }
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "slotNote"
                Layout.fillWidth: true
                text: item.note
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: item.ticked ? AppColors.textSecondary : AppColors.textPrimary
            }
            MonoText {
                objectName: "slotAmount"
                text: item.ml + "ml"
                font.pixelSize: 13
                color: item.ticked ? AppColors.success : AppColors.textSecondary
            }
        }
    }

    TapArea {
        radius: 12
        objectName: "slotTapArea"
        Accessible.name: item.time + " " + item.note + " " + item.ml + "ml"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: item.tapped()
    }
}
