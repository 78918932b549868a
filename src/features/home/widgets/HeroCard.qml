import QtQuick
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Home

// The home tab's hero card: greeting and date, the day's percentage (or "🎉 已达标！"), the ring,
// what is left of the goal and the "💧 喝水打卡" button.
GlassCard {
    id: hero

    required property HomeController controller
    required property UserProvider userProvider
    // The ring's share of the progress (its animation, 0 → 1) and the "还差" figure as it counts.
    property real ringValue: 1
    property real remainingShown: 0

    // "💧 喝水打卡" was pressed.
    signal drinkRequested()

    objectName: "heroCard"
    padding: 22

    ColumnLayout {
        spacing: 16

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                EmojiText {
                    objectName: "greetingText"
                    Layout.fillWidth: true
                    font.pixelSize: AppTheme.titleLarge.pixelSize
                    font.weight: AppTheme.titleLarge.weight
                    color: AppTheme.titleLarge.color
                    wrapMode: Text.Wrap
                    text: hero.controller.greeting
                }
                AppText {
                    objectName: "dateText"
                    Layout.fillWidth: true
                    textStyle: AppTheme.bodyMedium
                    text: hero.controller.dateText
                }
            }
            // Status badge: the two looks swap with a 300 ms scale switch.
            Item {
                id: badge
                readonly property bool met: hero.controller.percent >= 100
                Layout.alignment: Qt.AlignTop
                implicitWidth: Math.max(percentBadge.width, metBadge.width)
                implicitHeight: 28

                Rectangle {
                    id: percentBadge
                    objectName: "percentBadge"
                    anchors.right: parent.right
                    width: percentText.implicitWidth + 20
                    height: 28
                    radius: 14
                    color: AppColors.primaryLight
                    scale: badge.met ? 0 : 1
                    visible: scale > 0
                    Behavior on scale { NumberAnimation { duration: 300 } }
                    Text {
                        id: percentText
                        objectName: "percentText"
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        anchors.centerIn: parent
                        text: "今日 " + hero.controller.percent + "%"
                        color: AppColors.primaryDark
                        font.pixelSize: 12
                        font.weight: Font.Bold
                    }
                }
                Rectangle {
                    id: metBadge
                    objectName: "metBadge"
                    anchors.right: parent.right
                    width: metText.implicitWidth + 20
                    height: 28
                    radius: 14
                    color: AppColors.withAlpha(AppColors.success, 0.15)
                    scale: badge.met ? 1 : 0
                    visible: scale > 0
                    Behavior on scale { NumberAnimation { duration: 300 } }
                    EmojiText {
                        id: metText
                        anchors.centerIn: parent
                        text: "🎉 已达标！"
                        color: AppColors.success
                        font.pixelSize: 12
                        font.weight: Font.Bold
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 20

            ProgressRing {
                objectName: "progressRing"
                size: 120
                progress: hero.userProvider.progress * hero.ringValue
                currentMl: hero.userProvider.todayMl
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                AppText {
                    objectName: "remainingText"
                    Layout.fillWidth: true
                    textStyle: AppTheme.headlineMedium
                    text: "还差 " + Math.round(hero.remainingShown) + "ml"
                }
                AppText {
                    objectName: "goalText"
                    Layout.fillWidth: true
                    textStyle: AppTheme.bodyMedium
                    text: "目标 " + hero.userProvider.dailyGoalMl + "ml"
                }
                EmojiButton {
                    objectName: "drinkButton"
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    text: "💧 喝水打卡"
                    onClicked: hero.drinkRequested()
                }
            }
        }
    }
}
