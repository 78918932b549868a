import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Plan

// The plan tab: the basic goal, the plan inputs, the button that has the AI write today's plan,
// and, while it writes, a waiting card; once there is a plan, the plan itself with its slots to
// tick off. All state lives in the PlanProvider; the page rebuilds from it on every change.
Item {
    id: screen

    required property UserProvider userProvider
    required property PlanProvider planProvider
    // Built once on the same providers by the app; the sections and sheets below are handed it.
    required property PlanController planController
    readonly property int maxContentWidth: AppTheme.contentMaxWidth

    objectName: "planScreen"

    Connections {
        target: screen.planController
        function onRemindersScheduled(count) {
            Snacks.show(screen, "✓ 已设置 " + count + " 个提醒", undefined, true);
        }
        function onActionFailed(message) {
            AppToast.error(screen, message);
        }
    }

    readonly property Component _slotSheet: Component { SlotSheet {} }

    // Opens the sheet of a slot (an entry of controller.slotItems).
    function openSlot(slot) {
        const ml = slot.ml;
        AppDialogs.showAppModalSheet(screen, _slotSheet, { controller: screen.planController, slot: slot }).then(result => {
            if (result === "logged" && screen)
                Snacks.show(screen, "✓ 已记录 " + ml + "ml", undefined, true);
        });
    }

    // The keyboard-entry time picker with the wake-up time shown; a confirmed time becomes today's
    // override (the profile keeps its own).
    function showWakeTimePicker() {
        AppTimePicker.pick(screen, screen.planProvider.effectiveWakeTime).then(time => {
            if (time && screen)
                screen.planProvider.wakeTimeOverride = time;
        });
    }

    Rectangle {
        anchors.fill: parent
        color: AppColors.background
    }

    // Header bar: the title and today's date.
    AppPageHeader {
        id: header
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right

        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            AppText {
                textStyle: AppTheme.titleLarge
                text: "今日安排"
            }
            AppText {
                objectName: "planDateText"
                textStyle: AppTheme.bodySmall
                text: screen.planController.dateText
            }
        }
    }

    AppScrollColumn {
        id: scroller
        objectName: "planScroller"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        bottomPadding: 0
        // When the content shrinks (the plan is discarded, the input card closes) the view moves
        // up with it instead of showing empty space below the end.
        onContentHeightChanged: {
            const end = Math.max(0, contentHeight - height);
            if (contentY > end)
                contentY = end;
        }

        BasicGoalCard {
            objectName: "basicGoalCard"
            Layout.fillWidth: true
            controller: screen.planController
        }

        PlanInputSection {
            id: inputSection
            Layout.fillWidth: true
            planProvider: screen.planProvider
            controller: screen.planController
            wakeTime: screen.planProvider.effectiveWakeTime
            onWakeTimeRequested: screen.showWakeTimePicker()
        }

        // The generate button area, by status.
        ColumnLayout {
            objectName: "generateArea"
            readonly property string status: screen.planController.status
            Layout.fillWidth: true
            Layout.bottomMargin: visible ? 16 : 0
            visible: status !== "idle" && status !== "hasPlan"
            spacing: 10

            Rectangle {
                objectName: "generateErrorBox"
                visible: parent.status === "parseError"
                Layout.fillWidth: true
                implicitHeight: errorRow.implicitHeight + 24
                radius: 12
                color: AppColors.withAlpha(AppColors.error, 0.08)
                border.width: 1
                border.color: AppColors.withAlpha(AppColors.error, 0.25)
                RowLayout {
                    id: errorRow
                    anchors.verticalCenter: parent.verticalCenter
                    x: 14
                    width: parent.width - 28
                    spacing: 8
                    AppIcon {
                        Layout.alignment: Qt.AlignTop
                        name: "error"
                        size: 18
                        color: AppColors.error
                    }
                    AppText {
                        objectName: "generateErrorText"
                        Layout.fillWidth: true
                        textStyle: AppTheme.bodyMedium
                        color: AppColors.error
                        text: screen.planProvider.errorMessage || "生成失败"
                    }
                }
            }

            PlanFilledButton {
                objectName: "generateButton"
                readonly property string status: parent.status
                Layout.fillWidth: true
                busy: status === "loadingPlan" || status === "loadingWeather" || status === "generating"
                enabled: status === "inputReady" || status === "parseError"
                text: status === "parseError" ? "重试"
                      : status === "generating" ? "AI 生成中..."
                      : busy ? "准备中..." : "🤖 " + "AI 生成今日计划"
                onClicked: screen.planController.generatePlan()
            }
        }

        // The result area: the waiting card while generating, the plan once there is one.
        Loader {
            id: resultArea
            objectName: "resultArea"
            readonly property string status: screen.planController.status
            Layout.fillWidth: true
            sourceComponent: status === "generating" ? waitingCard : status === "hasPlan" ? resultSection : null
            onLoaded: fadeIn.restart()
            NumberAnimation {
                id: fadeIn
                target: resultArea
                property: "opacity"
                from: 0
                to: 1
                duration: 350
            }
        }

        Item { implicitHeight: 24 }
    }

    Component {
        id: waitingCard
        StreamingTextCard {}
    }
    Component {
        id: resultSection
        AiPlanResultSection {
            planProvider: screen.planProvider
            controller: screen.planController
            onSlotTapped: slot => screen.openSlot(slot)
        }
    }
}
