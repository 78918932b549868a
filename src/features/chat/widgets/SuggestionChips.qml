import QtQuick
import QtQuick.Controls
import Tidelo

// Starter questions for an empty conversation, in a row that scrolls sideways. Tapping one hands
// its text to `chosen`, which sends it like the send button.
ListView {
    id: chips

    readonly property var questions: ["今天该喝多少水？", "帮我制定喝水计划", "喝咖啡算喝水吗？", "我的饮水习惯怎么样？"]

    signal chosen(string text)

    objectName: "suggestionChips"
    orientation: ListView.Horizontal
    spacing: 8
    leftMargin: 16
    rightMargin: 16
    implicitHeight: 52
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: questions

    delegate: Item {
        required property string modelData
        width: chipLabel.implicitWidth + 28
        height: chips.height

        Rectangle {
            objectName: "suggestionChip"
            property alias text: chipLabel.text
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: 34
            radius: 17
            color: chipArea.pressed ? "#CFE8FB" : AppColors.primaryLight

            Text {
                id: chipLabel
                anchors.centerIn: parent
                text: modelData
                color: AppColors.primaryDark
                font.pixelSize: 13
            }
            MouseArea {
                id: chipArea
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: chips.chosen(modelData)
            }
        }
    }
}
