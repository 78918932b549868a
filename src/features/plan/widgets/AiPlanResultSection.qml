import QtQuick
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Plan

// Today's plan: the AI's summary, the two plan actions, the slot timeline, and a way to throw
// the plan away and make a new one.
ColumnLayout {
    id: section

    required property PlanProvider planProvider
    required property PlanController controller

    readonly property var plan: planProvider.todayPlan

    // Tapping a slot of the timeline.
    signal slotTapped(var slot)

    objectName: "resultSection"
    spacing: 0

    function regenerate() {
        AppDialogs.showAppConfirmDialog(section, "重新生成计划", "当前计划将被清除，需要重新由 AI 生成。确定要重新生成吗？",
                                        "重新生成", { confirmButtonStyle: { background: AppColors.warning, foreground: "#FFFFFF" } })
            .then(ok => {
                if (ok === true && section)
                    section.controller.resetPlan();
            });
    }

    GlassCard {
        objectName: "summaryCard"
        Layout.fillWidth: true

        ColumnLayout {
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                spacing: 6
                Rectangle {
                    implicitWidth: aiBadge.implicitWidth + 16
                    implicitHeight: aiBadge.implicitHeight + 6
                    radius: implicitHeight / 2
                    color: AppColors.primaryLight
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        id: aiBadge
                        anchors.centerIn: parent
                        text: "🤖 AI 建议"
                        color: AppColors.primaryDark
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                }
                Item { Layout.fillWidth: true }
                Rectangle {
                    objectName: "planCityChip"
                    visible: !!(section.plan && section.plan.cityName)
                    implicitWidth: cityRow.implicitWidth + 14
                    implicitHeight: cityRow.implicitHeight + 6
                    radius: implicitHeight / 2
                    color: AppColors.surfaceMuted
                    Row {
                        id: cityRow
                        anchors.centerIn: parent
                        spacing: 2
                        AppIcon {
                            name: "location"
                            size: 12
                            color: AppColors.textSecondary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            anchors.verticalCenter: parent.verticalCenter
                            text: section.plan && section.plan.cityName ? section.plan.cityName : ""
                            color: AppColors.textSecondary
                            font.pixelSize: 11
                        }
                    }
                }
            }
            AppText {
                objectName: "planSummary"
                Layout.fillWidth: true
                textStyle: AppTheme.bodyLarge
                lineHeight: 1.4
                text: section.plan ? section.plan.summary : ""
            }
            Row {
                spacing: 0
                AppText {
                    textStyle: AppTheme.bodyMedium
                    text: "建议总量 "
                    anchors.baseline: totalText.baseline
                }
                MonoText {
                    id: totalText
                    objectName: "planTotal"
                    font.pixelSize: 16
                    text: (section.plan ? section.plan.totalMl : 0) + "ml"
                }
            }
        }
    }

    ActionRow {
        Layout.fillWidth: true
        Layout.bottomMargin: 16
        controller: section.controller
        totalMl: section.plan ? section.plan.totalMl : 0
    }

    SlotTimeline {
        Layout.fillWidth: true
        controller: section.controller
        onSlotTapped: slot => section.slotTapped(slot)
    }

    PlanOutlineButton {
        objectName: "regenerateButton"
        Layout.fillWidth: true
        tint: AppColors.warning
        iconName: "refresh"
        text: "重新生成计划"
        onClicked: section.regenerate()
    }
}
