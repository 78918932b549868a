import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tidelo.Common

// One drinking challenge: emoji, title and description, the reward badge; when joined its
// progress in days, otherwise "参与挑战" (disabled when the card is given no way to join).
Rectangle {
    id: card

    // An entry of CommunityController.joinedChallenges / discoverChallenges.
    required property var challenge
    property bool canJoin: false
    signal join()

    objectName: "challengeCard_" + challenge.id
    implicitHeight: column.implicitHeight + 32
    radius: 16
    color: AppColors.surface

    BoxShadow {
        target: card
        radius: card.radius
        offsetY: 2
        blur: 8
        z: -1
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: card.challenge.emoji
                font.pixelSize: 28
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                AppText {
                    Layout.fillWidth: true
                    text: card.challenge.title
                    textStyle: AppTheme.titleMedium
                }
                AppText {
                    Layout.fillWidth: true
                    text: card.challenge.description
                    textStyle: AppTheme.bodyMedium
                }
            }
            Rectangle {
                objectName: "badge"
                width: 40
                height: 40
                radius: 20
                color: card.challenge.completed ? "#FFF8E1" : "#F5F5F5"
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    anchors.centerIn: parent
                    text: card.challenge.badgeEmoji
                    font.pixelSize: 20
                    // Colour emoji ignore the text colour: faded stands for grey until completed.
                    opacity: card.challenge.completed ? 1 : 0.4
                }
            }
        }

        ColumnLayout {
            visible: card.challenge.isJoined
            Layout.fillWidth: true
            spacing: 6
            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Rectangle {
                    Layout.fillWidth: true
                    height: 6
                    radius: 3
                    color: AppColors.surfaceMuted
                    Rectangle {
                        width: parent.width * card.challenge.progressRatio
                        height: parent.height
                        radius: 3
                        color: card.challenge.completed ? "#66BB6A" : AppColors.primary
                    }
                }
                AppText {
                    objectName: "progressText"
                    text: card.challenge.currentProgress + " / " + card.challenge.durationDays + " 天"
                    textStyle: AppTheme.bodyMedium
                }
            }
            AppText {
                visible: card.challenge.completed
                Layout.alignment: Qt.AlignHCenter
                text: "🎉 挑战完成！"
                color: "#66BB6A"
                font.weight: Font.Bold
            }
        }

        AppButton {
            objectName: "joinButton"
            visible: !card.challenge.isJoined
            Layout.fillWidth: true
            text: "参与挑战"
            enabled: card.canJoin
            onClicked: card.join()
        }
    }
}
