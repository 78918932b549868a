import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Plan

// The plan inputs: collapsed to one row ("修改计划参数") or open with the activity, the weather,
// the wake-up time and a note; the two forms cross-fade. It can be collapsed only while a plan
// exists.
GlassCard {
    id: card

    required property PlanProvider planProvider
    required property PlanController controller
    // The wake-up time to show (the override, else the profile's).
    property string wakeTime

    // Tapping the wake-up row.
    signal wakeTimeRequested()

    readonly property bool expanded: planProvider.inputExpanded
    readonly property alias noteField: noteField

    objectName: "planInputSection"

    Item {
        implicitHeight: card.expanded ? expandedForm.implicitHeight : collapsedForm.implicitHeight
        Behavior on implicitHeight { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
        clip: true

        // Collapsed: one tappable row.
        Item {
            id: collapsedForm
            objectName: "collapsedInput"
            width: parent.width
            implicitHeight: collapsedRow.implicitHeight
            opacity: card.expanded ? 0 : 1
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 300 } }

            RowLayout {
                id: collapsedRow
                width: parent.width
                spacing: 10
                AppIcon {
                    name: "tune"
                    size: 20
                    color: AppColors.primary
                }
                AppText {
                    Layout.fillWidth: true
                    textStyle: AppTheme.bodyLarge
                    text: "修改计划参数"
                }
                AppIcon {
                    name: "expand_more"
                    size: 22
                    color: AppColors.textSecondary
                }
            }
            TapArea {
                radius: 16
                objectName: "expandArea"
                Accessible.name: "修改计划参数"
                anchors.fill: parent
                enabled: !card.expanded
                cursorShape: Qt.PointingHandCursor
                onClicked: card.planProvider.inputExpanded = true
            }
        }

        ColumnLayout {
            id: expandedForm
            objectName: "expandedInput"
            width: parent.width
            spacing: 10
            opacity: card.expanded ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 300 } }

            RowLayout {
                Layout.fillWidth: true
                AppText {
                    Layout.fillWidth: true
                    textStyle: AppTheme.titleMedium
                    color: AppColors.textPrimary
                    text: "今日计划参数"
                }
                AppIcon {
                    objectName: "collapseButton"
                    visible: card.planProvider.hasTodayPlan
                    name: "expand_less"
                    size: 22
                    color: AppColors.textSecondary
                    TapArea {
                        radius: 15
                        objectName: "collapseArea"
                        Accessible.name: "收起"
                        anchors.fill: parent
                        anchors.margins: -8
                        cursorShape: Qt.PointingHandCursor
                        onClicked: card.planProvider.inputExpanded = false
                    }
                }
            }

            AppText {
                textStyle: AppTheme.bodyMedium
                text: "今日主要活动"
            }
            Flow {
                objectName: "activityChips"
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: ["久坐", "步行", "中等运动", "高强度运动"]
                    delegate: ChoiceChip {
                        required property string modelData
                        objectName: "activityChip_" + modelData
                        text: modelData
                        selected: card.planProvider.activityType === modelData
                        implicitHeight: 34
                        fontSize: 13
                        idleTextColor: AppColors.textPrimary
                        border.width: selected ? 0 : 1
                        border.color: AppColors.divider
                        onClicked: card.planProvider.activityType = modelData
                    }
                }
            }

            AppText {
                Layout.topMargin: 4
                textStyle: AppTheme.bodyMedium
                text: "天气"
            }
            WeatherStatusWidget {
                Layout.fillWidth: true
                planProvider: card.planProvider
                controller: card.controller
            }

            AppText {
                Layout.topMargin: 4
                textStyle: AppTheme.bodyMedium
                text: "起床时间"
            }
            Rectangle {
                objectName: "wakeTimeRow"
                Layout.fillWidth: true
                implicitHeight: 44
                radius: 12
                color: AppColors.surfaceMuted
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 14
                    anchors.rightMargin: 14
                    spacing: 8
                    AppIcon {
                        name: "clock"
                        size: 18
                        color: AppColors.primary
                    }
                    MonoText {
                        objectName: "wakeTimeText"
                        Layout.fillWidth: true
                        text: card.wakeTime
                        color: AppColors.textPrimary
                        font.pixelSize: 15
                    }
                    AppIcon {
                        name: "edit"
                        size: 16
                        color: AppColors.textHint
                    }
                }
                TapArea {
                    radius: 12
                    objectName: "wakeTimeArea"
                    Accessible.name: "起床时间 " + card.wakeTime
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: card.wakeTimeRequested()
                }
            }

            AppText {
                Layout.topMargin: 4
                textStyle: AppTheme.bodyMedium
                text: "今日备注"
            }
            TextField {
                id: noteField
                objectName: "noteField"
                Accessible.name: "今日备注"
                Layout.fillWidth: true
                placeholderText: "例如：今天有篮球比赛、感冒了多喝水..."
                maximumLength: 100
                font.pixelSize: 14
                // Written straight into the provider; it does not notify, so typing rebuilds nothing.
                onTextChanged: card.planProvider.note = text
                Component.onCompleted: text = card.planProvider.note
            }
            AppText {
                objectName: "noteCounter"
                Layout.alignment: Qt.AlignRight
                textStyle: AppTheme.bodySmall
                text: noteField.length + "/100"
            }
        }
    }
}
