import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Tidelo.Common
import Tidelo.Community

// One care contact: avatar with a status dot, name and today's status, the mini ring and the
// remind button. A tap locks the button for 3 seconds ("✓ 已提醒"), so one contact is nudged at
// most once in that time from here; `remind` is emitted once per accepted tap. "删除联系人" asks
// the screen to remove them (`removeRequested`; the screen confirms first).
Rectangle {
    id: card

    // A contact as CareContactListModel's `contact` role gives it (CareContact::toVariant() with
    // ringColor).
    required property var contact
    required property CommunityController controller
    signal remind()
    signal removeRequested()

    property bool reminded: false
    readonly property color statusColor: contact.status === "done" ? "#66BB6A"
                                       : contact.status === "inProgress" ? "#FFA726" : "#EF5350"
    // The controller goes before its cards when the page is torn down.
    readonly property bool pulsing: controller ? controller.shouldPulse(reminded, contact.progress) : false

    function tapRemind() {
        if (reminded)
            return;
        reminded = true;
        remind();
        lockTimer.restart();
    }

    objectName: "contactCard_" + contact.id
    implicitHeight: row.implicitHeight + 24
    radius: 14
    color: Qt.rgba(1, 1, 1, 0.7)

    Timer {
        id: lockTimer
        interval: 3000
        onTriggered: card.reminded = false
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        Item {
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            // Round, with the colour running diagonally from the top-left to the bottom-right.
            Shape {
                id: avatarBadge
                objectName: "avatarBadge"
                readonly property bool family: card.contact.relationship === "family"
                anchors.fill: parent
                layer.enabled: true
                layer.samples: 4
                ShapePath {
                    strokeColor: "transparent"
                    fillGradient: LinearGradient {
                        x1: 0
                        y1: 0
                        x2: avatarBadge.width
                        y2: avatarBadge.height
                        GradientStop { position: 0; color: avatarBadge.family ? "#F48FB1" : "#81C784" }
                        GradientStop { position: 1; color: avatarBadge.family ? "#F06292" : "#66BB6A" }
                    }
                    PathAngleArc {
                        centerX: avatarBadge.width / 2
                        centerY: avatarBadge.height / 2
                        radiusX: avatarBadge.width / 2
                        radiusY: avatarBadge.height / 2
                        startAngle: 0
                        sweepAngle: 360
                    }
                }
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                anchors.centerIn: parent
                text: card.contact.avatarEmoji
                font.pixelSize: 22
            }
            Rectangle {
                objectName: "statusDot"
                width: 13
                height: 13
                radius: 6.5
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                color: card.statusColor
                border.width: 2
                border.color: "#FFFFFF"
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            AppText {
                objectName: "contactLabel"
                Layout.fillWidth: true
                text: card.contact.displayLabel
                textStyle: AppTheme.titleMedium
                elide: Text.ElideRight
                wrapMode: Text.NoWrap
            }
            Row {
                AppText {
                    text: "今日 "
                    textStyle: AppTheme.bodySmall
                    font.pixelSize: 12
                }
                AppText {
                    objectName: "statusText"
                    text: card.contact.statusText
                    font.pixelSize: 12
                    color: card.contact.status === "done" ? "#66BB6A" : "#FFA726"
                }
            }
            // Through an own server that keeps nudges: whether the latest one has reached them.
            AppText {
                objectName: "nudgeText"
                visible: text !== ""
                text: card.contact.nudgeText || ""
                textStyle: AppTheme.bodySmall
                font.pixelSize: 11
            }
            AppText {
                id: removeLink
                objectName: "removeContactButton"
                text: "删除联系人"
                font.pixelSize: 11
                color: AppColors.textSecondary
                TapArea {
                    radius: 4
                    anchors.fill: parent
                    anchors.margins: -2
                    onClicked: card.removeRequested()
                }
            }
        }

        ColumnLayout {
            spacing: 6
            WaterRingMini {
                Layout.alignment: Qt.AlignHCenter
                progress: card.contact.progress
                arcColor: card.contact.ringColor
                size: 36
            }
            Rectangle {
                id: remindButton
                objectName: "remindButton"
                readonly property string label: card.controller
                                               ? card.controller.remindButtonText(card.reminded, card.contact.progress) : ""
                property real pulse: 0

                implicitWidth: buttonText.implicitWidth + 20
                implicitHeight: 26
                radius: 13
                scale: card.pulsing ? 1 + 0.08 * pulse : 1
                color: AppColors.withAlpha(AppColors.care, 0.1)
                border.width: card.reminded ? 0 : 1
                border.color: AppColors.care

                // The green of "✓ 已提醒" is a fill of its own that is shown or not: switching
                // the button's own gradient on and off (with its colour fading to transparent)
                // left white text on nothing.
                Rectangle {
                    objectName: "remindedFill"
                    anchors.fill: parent
                    radius: parent.radius
                    visible: card.reminded
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: "#66BB6A" }
                        GradientStop { position: 1; color: "#43A047" }
                    }
                }
                SequentialAnimation on pulse {
                    objectName: "remindPulse"
                    running: card.pulsing && OnScreen.shown && UserPresence.recent
                    loops: Animation.Infinite
                    NumberAnimation { from: 0; to: 1; duration: 2500; easing.type: Easing.InOutSine }
                    NumberAnimation { from: 1; to: 0; duration: 2500; easing.type: Easing.InOutSine }
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    id: buttonText
                    anchors.centerIn: parent
                    text: remindButton.label
                    font.pixelSize: 12
                    font.weight: Font.Bold
                    color: card.reminded ? "#FFFFFF" : "#E64A6A"
                }
                TapArea {
                    Accessible.name: remindButton.label
                    radius: parent.radius !== undefined ? parent.radius : 8
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: card.tapRemind()
                }
            }
        }
    }
}
