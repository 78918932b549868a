import QtQuick
import QtQuick.Layouts
import Tidelo.Common

// The streak and this week's calendar. Until today's goal is met the flame is grey and shakes
// (only while the tab is on screen and the person has used the app in the last few seconds: an
// endless animation keeps the whole window redrawing),
// the count is light grey and the line cheers the user on.
ColumnLayout {
    id: display

    property int streakDays: 0
    property bool todayDone: false
    // CommunityController.weekDays: Monday to Sunday.
    property var weekDays: []
    property real shake: 0

    spacing: 14

    SequentialAnimation on shake {
        objectName: "streakShake"
        running: !display.todayDone && OnScreen.shown && UserPresence.recent
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: 500 }
        NumberAnimation { from: 1; to: 0; duration: 500 }
    }

    RowLayout {
        Layout.alignment: Qt.AlignHCenter
        spacing: 10
        Text {
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: "streakFlame"
            text: "🔥"
            font.pixelSize: 34
            // Colour emoji ignore the text colour: faded stands for grey until the goal is met.
            opacity: display.todayDone ? 1 : 0.45
            transform: Translate { x: display.todayDone ? 0 : (display.shake - 0.5) * 4 }
        }
        ColumnLayout {
            spacing: 2
            AppText {
                objectName: "streakText"
                text: "连续 " + display.streakDays + " 天"
                font.pixelSize: 20
                font.weight: Font.Bold
                color: display.todayDone ? "#FF6D00" : "#BDBDBD"
            }
            AppText {
                objectName: "streakCheer"
                text: display.todayDone ? "太棒了，继续保持！" : "今天还没达标，加油！"
                textStyle: AppTheme.bodyMedium
            }
        }
    }

    RowLayout {
        objectName: "weekCalendar"
        Layout.fillWidth: true
        spacing: 0
        Repeater {
            model: display.weekDays
            // An Item, not a layout: a layout would cap each column at its content's width, and
            // the seven columns must share the row evenly.
            delegate: Item {
                required property var modelData
                required property int index
                objectName: "weekDay_" + index
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                implicitHeight: dayColumn.implicitHeight

                Column {
                    id: dayColumn
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 6
                    AppText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: modelData.label
                        font.pixelSize: 12
                        font.weight: modelData.today ? Font.Bold : Font.Normal
                        color: modelData.today ? AppColors.primary : AppColors.textHint
                    }
                    Rectangle {
                        objectName: "dayCell"
                        readonly property bool filled: modelData.hit && !modelData.future
                        width: 34
                        height: 34
                        radius: 17
                        color: filled ? AppColors.primary : "transparent"
                        border.width: modelData.today ? 2 : 1
                        border.color: modelData.today || filled ? AppColors.primary : "#E0E0E0"
                        Behavior on color { ColorAnimation { duration: 300 } }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            objectName: "dayContent"
                            anchors.centerIn: parent
                            text: modelData.hit ? "💧" : String(modelData.dayOfMonth)
                            font.pixelSize: modelData.hit ? 15 : 12
                            font.weight: modelData.today ? Font.Bold : Font.Normal
                            color: modelData.today ? AppColors.primary : "#BDBDBD"
                        }
                    }
                }
            }
        }
    }
}
