import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Debug

// "调试工具": the hidden page for inspecting and resetting the app's state, reached by five quick
// taps on the home logo or the settings' version block. Every action runs one debug operation and
// files its result in the output log at the top. Escape, Alt+Left, the mouse's back button and
// the back arrow leave it.
Rectangle {
    id: screen

    // What its controller works on, given by whoever builds the screen.
    required property UserProvider userProvider
    required property DebugService debugService
    required property DrinkSyncService drinkSync
    required property Clock clock
    required property BackgroundTasks tasks
    readonly property alias controller: debug
    // A confirmation is open: a second one is not stacked on it.
    property bool _confirming: false

    readonly property string resetConfirmText: "确认重置所有数据？此操作不可恢复，将返回引导页。\n\n将清空：用户档案、饮水记录、健康档案、会话摘要、今日计划、自定义提醒，并重置后端登录状态。"

    function close() {
        if (StackView.view) {
            AppNavigator.pop(screen);
            return;
        }
        screen.destroy();
    }

    // Runs the row's operation under its label (a row still running ignores the tap).
    function runTest(label, operation) {
        return debug.run(label, operation);
    }

    // Asks first; only an explicit confirm runs the operation.
    function runTestWithConfirm(label, text, operation) {
        if (debug.isRunning(label) || _confirming)
            return;
        _confirming = true;
        AppDialogs.showAppConfirmDialog(screen, "确认操作", text, "确认", { isDestructive: true }).then(ok => {
            if (!screen)
                return;
            screen._confirming = false;
            if (ok === true)
                debug.run(label, operation);
        });
    }

    color: AppColors.background
    Component.onCompleted: debug.refreshSync()

    DebugController {
        id: debug
        userProvider: screen.userProvider
        debugService: screen.debugService
        drinkSync: screen.drinkSync
        clock: screen.clock
        tasks: screen.tasks
        // Half a second to read the result, then the first-run flow with no way back.
        onResetSucceeded: toOnboarding.start()
    }

    Timer {
        id: toOnboarding
        interval: 500
        onTriggered: {
            if (screen.StackView.view)
                AppNavigator.pushNamedAndRemoveAll(screen, "/onboarding");
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header: the round back button, the title and the DEBUG badge.
        Rectangle {
            objectName: "debugHeader"
            Layout.fillWidth: true
            implicitHeight: 56
            color: AppColors.surface

            // In line with the content's centred column below (at the window's edge it sat far
            // from the cards in a wide window).
            RowLayout {
                x: Math.max(12, (parent.width - Math.min(parent.width - 32, 720)) / 2 - 4)
                width: parent.width - 2 * x
                height: parent.height
                spacing: 8

                Rectangle {
                    objectName: "backButton"
                    implicitWidth: 40
                    implicitHeight: 40
                    radius: 20
                    color: backMouse.pressed ? AppColors.divider : AppColors.surfaceMuted
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: "返回"
                    Accessible.onPressAction: screen.close()
                    Keys.onReturnPressed: screen.close()
                    Keys.onSpacePressed: screen.close()
                    FocusRing { radius: 23 }
                    AppIcon { anchors.centerIn: parent; name: "back"; size: 20; color: AppColors.textPrimary }
                    MouseArea {
                        id: backMouse
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: screen.close()
                    }
                }
                AppText {
                    objectName: "headerTitle"
                    textStyle: AppTheme.titleLarge
                    text: "调试工具"
                }
                Rectangle {
                    objectName: "debugBadge"
                    implicitWidth: badgeText.implicitWidth + 12
                    implicitHeight: badgeText.implicitHeight + 4
                    radius: 4
                    color: "#FFF3E0"
                    MonoText {
                        id: badgeText
                        anchors.centerIn: parent
                        font.pixelSize: 10
                        color: AppColors.warning
                        text: "DEBUG"
                    }
                }
                Item { Layout.fillWidth: true }
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: AppColors.divider
            }
        }

        Flickable {
            id: list
            objectName: "debugList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: column.implicitHeight + 32
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: AppScrollBar {}

            ColumnLayout {
                id: column
                // Centred, at most 720 wide, on a wide window.
                x: (list.width - width) / 2
                y: 16
                width: Math.min(list.width - 32, 720)
                spacing: 0

                // ---- output log
                Rectangle {
                    objectName: "outputPanel"
                    Layout.fillWidth: true
                    Layout.bottomMargin: 16
                    implicitHeight: 220
                    radius: AppTheme.cardRadius
                    color: AppColors.surface
                    border.width: 1
                    border.color: AppColors.divider

                    RowLayout {
                        id: outputHeader
                        x: 14
                        y: 10
                        width: parent.width - 28
                        height: 26
                        AppText {
                            Layout.fillWidth: true
                            textStyle: AppTheme.bodyLarge
                            font.weight: Font.Bold
                            text: "📋 输出日志"
                        }
                        Rectangle {
                            objectName: "clearResultsButton"
                            visible: debug.results.length > 0
                            implicitWidth: clearText.implicitWidth + 20
                            implicitHeight: 24
                            radius: 12
                            color: AppColors.surfaceMuted
                            activeFocusOnTab: visible
                            Accessible.role: Accessible.Button
                            Accessible.name: "清空"
                            Accessible.onPressAction: debug.clearResults()
                            Keys.onReturnPressed: debug.clearResults()
                            Keys.onSpacePressed: debug.clearResults()
                            AppText {
                                id: clearText
                                anchors.centerIn: parent
                                textStyle: AppTheme.bodySmall
                                color: AppColors.textSecondary
                                text: "清空"
                            }
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: debug.clearResults()
                            }
                        }
                    }
                    AppText {
                        objectName: "emptyHint"
                        anchors.centerIn: parent
                        visible: debug.results.length === 0
                        textStyle: AppTheme.bodyMedium
                        color: AppColors.textHint
                        text: "执行测试操作后结果将显示在此处"
                    }
                    // Built from its bottom end: the oldest result at the bottom, the newest on
                    // top, opened scrolled to the bottom.
                    ListView {
                        id: resultList
                        objectName: "resultList"
                        anchors.fill: parent
                        anchors.topMargin: outputHeader.y + outputHeader.height + 6
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        anchors.bottomMargin: 10
                        visible: debug.results.length > 0
                        clip: true
                        spacing: 6
                        verticalLayoutDirection: ListView.BottomToTop
                        boundsBehavior: Flickable.StopAtBounds
                        model: debug.results.slice().reverse()
                        ScrollBar.vertical: AppScrollBar {}
                        delegate: DebugResultItem {
                            required property var modelData
                            width: resultList.width
                            result: modelData
                        }
                    }
                }

                // ---- device information
                GlassCard {
                    objectName: "deviceCard"
                    Layout.fillWidth: true
                    ColumnLayout {
                        spacing: 0
                        DebugSectionTitle { emoji: "📱"; title: "设备信息" }
                        Repeater {
                            model: debug.platformRows
                            delegate: DebugInfoRow {
                                required property var modelData
                                objectName: "info_" + modelData.key
                                caption: modelData.caption
                                value: modelData.value
                            }
                        }
                    }
                }

                // ---- notification tests
                GlassCard {
                    objectName: "notificationCard"
                    Layout.fillWidth: true
                    ColumnLayout {
                        spacing: 0
                        DebugSectionTitle { emoji: "🔔"; title: "通知测试" }
                        DebugActionRow {
                            objectName: "action_checkNotificationPermission"
                            tint: AppColors.primary
                            icon: "bell"
                            label: "检查通知权限"
                            running: debug.running.indexOf(label) >= 0
                            onTriggered: screen.runTest(label, "checkNotificationPermission")
                        }
                        RowLayout {
                            objectName: "styleChooser"
                            Layout.fillWidth: true
                            Layout.bottomMargin: 8
                            spacing: 8
                            AppText { textStyle: AppTheme.bodyMedium; text: "提醒风格:" }
                            Repeater {
                                model: ["温柔", "活泼", "严肃"]
                                delegate: Rectangle {
                                    id: pill
                                    required property string modelData
                                    readonly property bool chosen: debug.notificationStyle === modelData
                                    objectName: "style_" + modelData
                                    implicitWidth: pillText.implicitWidth + 24
                                    implicitHeight: 28
                                    radius: 14
                                    color: chosen ? AppColors.primary : AppColors.surfaceMuted
                                    AppText {
                                        id: pillText
                                        anchors.centerIn: parent
                                        textStyle: AppTheme.bodyMedium
                                        color: pill.chosen ? "#FFFFFF" : AppColors.textSecondary
                                        text: pill.modelData
                                    }
                                    MouseArea {
                                        anchors.fill: parent
                                        cursorShape: Qt.PointingHandCursor
                                        onClicked: debug.notificationStyle = pill.modelData
                                    }
                                }
                            }
                            Item { Layout.fillWidth: true }
                        }
                        DebugActionRow {
                            objectName: "action_showImmediateTestNotification"
                            tint: AppColors.warning
                            icon: "bell_ring"
                            label: "触发即时通知"
                            running: debug.running.indexOf(label) >= 0
                            onTriggered: screen.runTest(label, "showImmediateTestNotification")
                        }
                        DebugActionRow {
                            objectName: "action_scheduleTestReminders"
                            tint: AppColors.success
                            icon: "clock"
                            label: "调度提醒(7天)"
                            running: debug.running.indexOf(label) >= 0
                            onTriggered: screen.runTest(label, "scheduleTestReminders")
                        }
                        DebugActionRow {
                            objectName: "action_cancelAllNotifications"
                            tint: AppColors.textPrimary
                            icon: "delete"
                            label: "取消全部通知"
                            isDestructive: true
                            running: debug.running.indexOf(label) >= 0
                            onTriggered: screen.runTestWithConfirm(label, "确认取消所有已调度的通知？",
                                                                   "cancelAllNotifications")
                        }
                    }
                }

                // ---- state check
                GlassCard {
                    objectName: "stateCard"
                    Layout.fillWidth: true
                    ColumnLayout {
                        spacing: 0
                        DebugSectionTitle { emoji: "📊"; title: "状态检查" }
                        DebugActionRow {
                            objectName: "action_inspectProviderState"
                            tint: AppColors.primary
                            icon: "info"
                            label: "查看当前状态"
                            onTriggered: debug.inspectState()
                        }
                        DebugActionRow {
                            objectName: "action_addTestDrink"
                            tint: AppColors.success
                            icon: "plus"
                            label: "添加测试饮水250ml"
                            running: debug.running.indexOf(label) >= 0
                            onTriggered: screen.runTest(label, "addTestDrink")
                        }
                        DebugActionRow {
                            objectName: "action_resetTodayIntake"
                            tint: AppColors.textPrimary
                            icon: "refresh"
                            label: "清空今日饮水"
                            isDestructive: true
                            running: debug.running.indexOf(label) >= 0
                            onTriggered: screen.runTestWithConfirm(label, "确认清空今日所有饮水记录？", "resetTodayIntake")
                        }
                    }
                }

                // ---- data sync
                GlassCard {
                    objectName: "syncCard"
                    Layout.fillWidth: true
                    ColumnLayout {
                        spacing: 0
                        DebugSectionTitle { emoji: "🔄"; title: "数据同步" }
                        Repeater {
                            model: debug.syncRows
                            delegate: DebugInfoRow {
                                required property var modelData
                                objectName: "sync_" + modelData.key
                                caption: modelData.caption
                                value: modelData.value
                            }
                        }
                        Item { implicitHeight: 12 }

                        // The drinks the backend kept refusing: listed until the user uploads
                        // them again or clears them.
                        ColumnLayout {
                            objectName: "failedQueue"
                            Layout.fillWidth: true
                            Layout.bottomMargin: 8
                            visible: debug.failedDrinks.length > 0
                            spacing: 4
                            AppText {
                                textStyle: AppTheme.bodyMedium
                                color: AppColors.error
                                text: "上传失败的饮水（" + debug.failedDrinks.length + " 条）"
                            }
                            Repeater {
                                model: debug.failedDrinks
                                delegate: RowLayout {
                                    required property var modelData
                                    objectName: "failedDrink"
                                    Layout.fillWidth: true
                                    spacing: 8
                                    MonoText {
                                        font.pixelSize: 11
                                        font.weight: AppFonts.monoRegular
                                        color: AppColors.textHint
                                        text: modelData.time
                                    }
                                    AppText {
                                        Layout.fillWidth: true
                                        textStyle: AppTheme.bodyMedium
                                        color: AppColors.textPrimary
                                        elide: Text.ElideRight
                                        wrapMode: Text.NoWrap
                                        text: modelData.icon + " " + modelData.description
                                    }
                                    MonoText {
                                        font.pixelSize: 12
                                        text: modelData.ml + "ml"
                                    }
                                }
                            }
                        }

                        DebugActionRow {
                            objectName: "action_triggerManualSync"
                            tint: AppColors.primary
                            icon: "refresh"
                            label: "立即同步"
                            running: debug.running.indexOf(label) >= 0
                            onTriggered: screen.runTest(label, "triggerManualSync")
                        }
                        DebugActionRow {
                            objectName: "action_inspectPendingQueue"
                            tint: AppColors.warning
                            icon: "search"
                            label: "查看待同步队列"
                            running: debug.running.indexOf(label) >= 0
                            onTriggered: screen.runTest(label, "inspectPendingQueue")
                        }
                        DebugActionRow {
                            objectName: "action_inspectFailedQueue"
                            tint: AppColors.warning
                            icon: "error"
                            label: "查看失败队列"
                            running: debug.running.indexOf(label) >= 0
                            onTriggered: screen.runTest(label, "inspectFailedQueue")
                        }
                        DebugActionRow {
                            objectName: "action_retryFailedQueue"
                            tint: AppColors.primary
                            icon: "send"
                            label: "重新上传失败记录"
                            running: debug.running.indexOf(label) >= 0
                            onTriggered: screen.runTest(label, "retryFailedQueue")
                        }
                        DebugActionRow {
                            objectName: "action_clearFailedQueue"
                            tint: AppColors.textPrimary
                            icon: "delete"
                            label: "清空失败队列"
                            isDestructive: true
                            running: debug.running.indexOf(label) >= 0
                            onTriggered: screen.runTestWithConfirm(label, "确认清空所有失败的同步记录？", "clearFailedQueue")
                        }
                    }
                }

                // ---- persistence
                GlassCard {
                    objectName: "persistenceCard"
                    Layout.fillWidth: true
                    ColumnLayout {
                        spacing: 0
                        DebugSectionTitle { emoji: "💾"; title: "持久化" }
                        DebugActionRow {
                            objectName: "action_dumpAllPrefs"
                            tint: AppColors.primary
                            icon: "folder"
                            label: "导出 PreferenceStore"
                            running: debug.running.indexOf(label) >= 0
                            onTriggered: screen.runTest(label, "dumpAllPrefs")
                        }
                        DebugActionRow {
                            objectName: "action_clearTodayData"
                            tint: AppColors.textPrimary
                            icon: "delete"
                            label: "清空今日数据"
                            isDestructive: true
                            running: debug.running.indexOf(label) >= 0
                            onTriggered: screen.runTestWithConfirm(label, "确认清空今日所有数据？", "clearTodayData")
                        }
                        DebugActionRow {
                            objectName: "action_clearAllData"
                            tint: AppColors.textPrimary
                            icon: "error"
                            label: "重置全部数据"
                            isDestructive: true
                            running: debug.running.indexOf(label) >= 0
                            onTriggered: screen.runTestWithConfirm(label, screen.resetConfirmText, "clearAllData")
                        }
                    }
                }
            }
        }
    }

    // Escape, Alt+Left and the mouse's back button, as on the other pushed pages.
    PageBackHandler {
        anchors.fill: parent
        onBack: screen.close()
    }
}
