import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tidelo.Common

// The waiting card while the AI writes the plan: a badge, three bouncing dots, and a drinking tip
// that fades to the next one every 4 seconds.
GlassCard {
    id: card

    readonly property var tips: [
        "💡 早上起床后喝一杯温水，能帮助唤醒身体代谢",
        "💡 运动前30分钟补水200-300ml，效果更好",
        "💡 少量多次饮水比一次性大量饮水更健康",
        "💡 感到口渴时身体已经缺水2%，定时补水很重要",
        "💡 高温天气下每小时需额外补充150-250ml水分",
        "💡 睡前1小时少量饮水，避免夜间起夜影响睡眠",
        "💡 咖啡和茶有利尿作用，饮用后记得多补充水分",
        "💡 饭前30分钟饮水有助于消化，饭中不宜大量饮水",
        "💡 空调环境中身体水分流失加快，更需注意补水"
    ]
    property int tipIndex: 0
    property real tipOpacity: 1
    // The dots' animation value: 0 → 1 every 1200 ms.
    property real dotPhase: 0

    objectName: "streamingTextCard"

    // Each dot rises and falls once per cycle, a fifth of a cycle behind the one before it.
    function bounce(i) {
        let p = (dotPhase - 0.2 * i) % 1;
        if (p < 0)
            p += 1;
        p = Math.max(0, Math.min(1, p));
        return p < 0.5 ? 2 * p : 2 - 2 * p;
    }

    NumberAnimation on dotPhase {
        objectName: "dotsAnimation"
        from: 0
        to: 1
        duration: 1200
        loops: Animation.Infinite
        running: OnScreen.shown
    }

    SequentialAnimation {
        id: nextTip
        NumberAnimation { target: card; property: "tipOpacity"; to: 0; duration: 500 }
        ScriptAction { script: card.tipIndex = (card.tipIndex + 1) % card.tips.length }
        NumberAnimation { target: card; property: "tipOpacity"; to: 1; duration: 500 }
    }
    Timer {
        objectName: "tipTimer"
        interval: 4000
        repeat: true
        running: OnScreen.shown
        onTriggered: nextTip.restart()
    }

    ColumnLayout {
        spacing: 16

        Rectangle {
            Layout.alignment: Qt.AlignLeft
            implicitWidth: badgeRow.implicitWidth + 20
            implicitHeight: badgeRow.implicitHeight + 10
            radius: implicitHeight / 2
            color: AppColors.primaryLight
            Row {
                id: badgeRow
                anchors.centerIn: parent
                spacing: 6
                BusyIndicator {
                    objectName: "badgeSpinner"
                    running: OnScreen.shown
                    implicitWidth: 14
                    implicitHeight: 14
                    padding: 0
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: "AI 正在生成计划"
                    color: AppColors.primaryDark
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }

        Row {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
            height: 16
            spacing: 8
            Repeater {
                model: 3
                delegate: Rectangle {
                    required property int index
                    readonly property real b: card.bounce(index)
                    width: 10
                    height: 10
                    radius: 5
                    y: 6 - 6 * b
                    color: AppColors.primary
                    opacity: 0.4 + 0.6 * b
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: tipText.implicitHeight + 24
            radius: 12
            color: AppColors.surfaceMuted
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                id: tipText
                objectName: "tipText"
                anchors.centerIn: parent
                width: parent.width - 24
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: card.tips[card.tipIndex]
                opacity: card.tipOpacity
                color: AppColors.textSecondary
                font.pixelSize: 13
            }
        }

        AppText {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            textStyle: AppTheme.bodySmall
            text: "正在根据你的情况定制专属饮水计划..."
        }
    }
}
