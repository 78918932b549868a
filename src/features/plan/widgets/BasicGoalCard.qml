import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Plan

// The weight- and weather-based daily goal with its adjustments, at the top of the plan tab.
// The goal itself is changed on the settings tab; the link only says so.
GlassCard {
    id: card

    required property PlanController controller

    ColumnLayout {
        spacing: 12

        RowLayout {
            spacing: 8
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: "💧"
                font.pixelSize: 18
            }
            AppText {
                Layout.fillWidth: true
                textStyle: AppTheme.titleMedium
                color: AppColors.textPrimary
                text: "基础饮水目标"
            }
        }

        MonoText {
            objectName: "basicGoalText"
            Layout.alignment: Qt.AlignHCenter
            font.pixelSize: 36
            text: card.controller.basicGoalMl + " ml"
        }

        Flow {
            objectName: "goalChips"
            Layout.fillWidth: true
            visible: card.controller.basicGoalChips.length > 0
            spacing: 6
            Repeater {
                model: card.controller.basicGoalChips
                delegate: Rectangle {
                    required property string modelData
                    width: chipText.implicitWidth + 16
                    height: chipText.implicitHeight + 8
                    radius: height / 2
                    color: AppColors.primaryLight
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        id: chipText
                        anchors.centerIn: parent
                        text: parent.modelData
                        color: AppColors.primaryDark
                        font.pixelSize: 12
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            implicitHeight: link.implicitHeight
            Row {
                id: link
                objectName: "settingsLink"
                anchors.right: parent.right
                spacing: 2
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    text: "前往设置修改"
                    color: AppColors.primary
                    font.pixelSize: 12
                    anchors.verticalCenter: parent.verticalCenter
                }
                AppIcon {
                    name: "arrow_forward"
                    size: 14
                    color: AppColors.primary
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            TapArea {
                radius: 8
                objectName: "settingsLinkArea"
                Accessible.name: "前往设置修改"
                anchors.fill: link
                anchors.margins: -6
                cursorShape: Qt.PointingHandCursor
                onClicked: Snacks.show(card, "请前往「设置」页面修改每日目标", 4000, true)
            }
        }
    }
}
