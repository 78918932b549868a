import QtQuick
import QtQuick.Controls.Material
import Tidelo.Common

// Starter questions for an empty conversation, in a row that scrolls sideways (also with the
// mouse wheel). Tapping one, or Enter/Space on one reached with Tab, hands its text to `chosen`,
// which sends it like the send button.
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

    // A wheel turned over the row (the usual vertical wheel, or a sideways one) moves it sideways.
    WheelHandler {
        objectName: "chipWheel"
        target: null
        orientation: Qt.Vertical
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        onWheel: event => {
            const delta = event.angleDelta.y !== 0 ? event.angleDelta.y : event.angleDelta.x;
            const end = Math.max(-chips.leftMargin, chips.contentWidth - chips.width + chips.rightMargin);
            chips.contentX = Math.max(-chips.leftMargin, Math.min(end, chips.contentX - delta));
        }
    }

    delegate: Item {
        id: chipItem
        required property string modelData
        width: chipLabel.implicitWidth + 28
        height: chips.height
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: modelData
        Accessible.onPressAction: chips.chosen(modelData)
        Keys.onReturnPressed: chips.chosen(modelData)
        Keys.onEnterPressed: chips.chosen(modelData)
        Keys.onSpacePressed: chips.chosen(modelData)
        // A chip reached with Tab scrolls into view.
        onActiveFocusChanged: if (activeFocus) chips.positionViewAtIndex(index, ListView.Contain)
        required property int index

        Rectangle {
            objectName: "suggestionChip"
            property alias text: chipLabel.text
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            height: 34
            radius: 17
            color: chipArea.pressed ? "#CFE8FB" : chipArea.containsMouse ? "#D6ECFB" : AppColors.primaryLight

            Text {
                id: chipLabel
                anchors.centerIn: parent
                text: modelData
                color: AppColors.primaryDark
                font.pixelSize: 13
            }
            FocusRing {
                target: chipItem
                radius: 20
            }
            MouseArea {
                id: chipArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: chips.chosen(modelData)
            }
        }
    }
}
