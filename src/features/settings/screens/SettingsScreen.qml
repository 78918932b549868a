import QtQuick
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Settings

// The settings tab: the daily goal, weight, reminder style, reminders on/off, wake-up time,
// bedtime and interval in a working copy that "保存设置" writes into the profile (rescheduling or
// cancelling the reminders); the health archive entry; the AI service card; the test reminder;
// and the version block that opens the debug page after five quick taps.
Rectangle {
    id: screen

    // What its controllers, the AI card and the health archive page work on, given by the shell.
    required property UserProvider userProvider
    required property NotificationService notifications
    required property Clock clock
    required property BackgroundTasks tasks
    required property PreferenceStore prefs
    required property string dataDir
    required property Database database
    required property SecureStore secureStore
    required property MemoryService memory
    required property BackendApiService backendApi
    property ReminderHold reminderHold: null
    readonly property alias controller: settings
    readonly property alias aiCard: aiCard

    // Brings the AI service card into view (the chat's "前往设置 →" lands here).
    function showAiCard() {
        const y = aiCard.mapToItem(list.contentItem, 0, 0).y - 16;
        list.contentY = Math.max(0, Math.min(y, list.contentHeight - list.height));
    }

    function openHealthArchive() {
        return AppNavigator.push(screen, archiveComponent,
                                 { memory: screen.memory, backendApi: screen.backendApi, clock: screen.clock, tasks: screen.tasks });
    }

    // The back arrow: on a pushed page it goes back; as a tab it returns to the first tab.
    function goBack() {
        if (StackView.view && StackView.view.depth > 1) {
            AppNavigator.pop(screen);
            return;
        }
        AppNavigator.showTab(screen, "HomeScreen");
    }

    color: AppColors.background

    Component {
        id: archiveComponent
        HealthArchiveScreen {}
    }

    DataController {
        id: data
        userProvider: screen.userProvider
        prefs: screen.prefs
        database: screen.database
        clock: screen.clock
        dataDir: screen.dataDir
        onSucceeded: message => AppToast.success(screen, message)
        onFailed: message => AppToast.error(screen, message)
    }

    FileDialog {
        id: exportDialog
        title: "导出饮水记录"
        fileMode: FileDialog.SaveFile
        currentFolder: data.documentsFolder
        defaultSuffix: "csv"
        nameFilters: ["CSV 表格 (*.csv)", "JSON (*.json)"]
        // We ask before replacing a file ourselves, the same way whichever dialog the platform
        // gives (not every one asks).
        options: FileDialog.DontConfirmOverwrite
        onAccepted: screen.exportChecked(selectedFile)
    }

    readonly property alias exportDialogForTest: exportDialog
    readonly property url documentsFolderForTest: data.documentsFolder
    // Opens the export dialog on today's suggested file name in the documents folder.
    function openExport() {
        exportDialog.currentFolder = data.documentsFolder;
        exportDialog.selectedFile = data.suggestedExportFile();
        exportDialog.open();
    }
    function exportChecked(file) {
        if (!data.fileExists(file)) {
            data.exportTo(file);
            return;
        }
        const name = decodeURIComponent(file.toString().split("/").pop());
        AppDialogs.showAppConfirmDialog(screen, "替换文件", "“" + name + "”已存在，要用导出的记录替换它吗？", "替换",
                                        { isDestructive: true }).then(ok => {
            if (ok === true && screen)
                data.exportTo(file);
        });
    }

    FileDialog {
        id: importDialog
        title: "导入饮水记录"
        fileMode: FileDialog.OpenFile
        currentFolder: data.documentsFolder
        nameFilters: ["饮水记录 (*.csv *.json)", "所有文件 (*)"]
        onAccepted: data.importFrom(selectedFile)
    }

    SettingsController {
        id: settings
        userProvider: screen.userProvider
        notifications: screen.notifications
        clock: screen.clock
        tasks: screen.tasks
        onSaved: savedMessage.show("设置已保存 ✓")
        onOpenDebugRequested: AppNavigator.pushNamed(screen, "/debug")
        onTestNotificationFailed: message => AppToast.error(screen, message)
    }

    DesktopSettingsController {
        id: desktopSettings
        userProvider: screen.userProvider
        prefs: screen.prefs
        notifications: screen.notifications
        tasks: screen.tasks
        dataDir: screen.dataDir
        reminderHold: screen.reminderHold
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        AppBackHeader {
            Layout.fillWidth: true
            title: "个人设置"
            onBack: screen.goBack()
        }

        Flickable {
            id: list
            objectName: "settingsList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: column.implicitHeight + 32
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: AppScrollBar {}

            ColumnLayout {
                id: column
                objectName: "contentColumn"
                x: AppTheme.columnX(list.width)
                y: 16
                width: AppTheme.columnWidth(list.width)
                spacing: 0

                // ---- 1. basic settings
                SettingsCard {
                    objectName: "basicCard"
                    emoji: "⚙️"
                    title: "基本设置"

                    RowLayout {
                        Layout.fillWidth: true
                        AppText { Layout.fillWidth: true; textStyle: AppTheme.bodyLarge; text: "每日饮水目标" }
                        SettingsBadge { objectName: "goalBadge"; text: settings.goalBadge }
                    }
                    AppSlider {
                        objectName: "goalSlider"
                        Accessible.name: "每日饮水目标"
                        Layout.fillWidth: true
                        from: 1500
                        to: 4000
                        stepSize: 100
                        snapMode: Slider.SnapAlways
                        value: settings.goalSliderValue
                        onMoved: settings.goalMl = Math.round(value)
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        AppText { Layout.fillWidth: true; textStyle: AppTheme.bodyLarge; text: "体重（联动推荐目标）" }
                        SettingsBadge { objectName: "weightBadge"; text: settings.weightBadge }
                    }
                    AppSlider {
                        objectName: "weightSlider"
                        Accessible.name: "体重"
                        Layout.fillWidth: true
                        from: 40
                        to: 120
                        stepSize: 1
                        snapMode: Slider.SnapAlways
                        value: settings.weightSliderValue
                        onMoved: settings.weight = value
                    }
                    AppText { Layout.topMargin: 8; textStyle: AppTheme.bodyLarge; text: "提醒风格" }
                    Flow {
                        Layout.fillWidth: true
                        Layout.topMargin: 10
                        spacing: 8
                        Repeater {
                            model: [{ emoji: "💝", name: "温柔" }, { emoji: "😄", name: "活泼" }, { emoji: "📢", name: "严肃" }]
                            delegate: ChoiceChip {
                                required property var modelData
                                objectName: "styleChip_" + modelData.name
                                text: modelData.emoji + " " + modelData.name
                                selected: settings.reminderStyle === modelData.name
                                onClicked: settings.reminderStyle = modelData.name
                            }
                        }
                    }
                    AppButton {
                        objectName: "saveButton"
                        Layout.fillWidth: true
                        Layout.topMargin: 18
                        text: "保存设置"
                        enabled: !settings.saving
                        onClicked: settings.save()
                    }
                }

                // ---- 2. reminder switch
                SettingsCard {
                    objectName: "switchCard"
                    emoji: "🔔"
                    title: "提醒开关"

                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 12
                        Rectangle {
                            implicitWidth: 40
                            implicitHeight: 40
                            radius: 20
                            color: AppColors.primaryLight
                            AppIcon { anchors.centerIn: parent; name: "bell"; size: 22; color: AppColors.primary }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            AppText {
                                Layout.fillWidth: true
                                textStyle: AppTheme.bodyLarge
                                font.weight: Font.DemiBold
                                text: "推送通知"
                            }
                            AppText { Layout.fillWidth: true; textStyle: AppTheme.bodySmall; text: "锁屏显示喝水提醒" }
                        }
                        AppSwitch {
                            objectName: "remindersSwitch"
                            Accessible.name: "推送通知"
                            checked: settings.remindersOn
                            onToggled: settings.remindersOn = checked
                        }
                    }
                    // Desktop switches: applied at once, not by "保存设置".
                    SettingsSwitchRow {
                        Layout.fillWidth: true
                        Layout.topMargin: 10
                        switchName: "skipWhenGoalMetSwitch"
                        text: "今日已达标后不再提醒"
                        checked: desktopSettings.skipWhenGoalMet
                        onToggled: on => desktopSettings.skipWhenGoalMet = on
                    }
                    // Reminders that wait for the person: held while away or busy, one on return.
                    SettingsSwitchRow {
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        switchName: "pauseWhenAwaySwitch"
                        text: "离开时暂停提醒"
                        checked: desktopSettings.pauseWhenAway
                        onToggled: on => desktopSettings.pauseWhenAway = on
                    }
                    Flow {
                        objectName: "idleMinutesRow"
                        Layout.fillWidth: true
                        Layout.leftMargin: 52
                        Layout.topMargin: 4
                        visible: desktopSettings.pauseWhenAway && desktopSettings.idleDetected
                        spacing: 8
                        AppText { textStyle: AppTheme.bodySmall; text: "无操作多久算离开"; height: 32; verticalAlignment: Text.AlignVCenter }
                        Repeater {
                            model: desktopSettings.idleMinuteChoices
                            delegate: ChoiceChip {
                                required property int modelData
                                objectName: "idleChip_" + modelData
                                text: modelData + " 分钟"
                                selected: desktopSettings.idleMinutes === modelData
                                onClicked: desktopSettings.idleMinutes = modelData
                            }
                        }
                    }
                    AppText {
                        objectName: "idleUnavailableNote"
                        Layout.fillWidth: true
                        Layout.leftMargin: 52
                        visible: desktopSettings.pauseWhenAway && !desktopSettings.idleDetected
                        textStyle: AppTheme.bodySmall
                        wrapMode: Text.Wrap
                        text: "此桌面无法检测键盘鼠标空闲，离开只按锁屏和睡眠判断"
                    }
                    SettingsSwitchRow {
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        switchName: "pauseWhenBusySwitch"
                        text: "全屏或勿扰时暂停提醒"
                        checked: desktopSettings.pauseWhenBusy
                        onToggled: on => desktopSettings.pauseWhenBusy = on
                    }
                    SettingsSwitchRow {
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        switchName: "restartAfterDrinkSwitch"
                        text: "喝水后重新计时"
                        checked: desktopSettings.restartAfterDrink
                        onToggled: on => desktopSettings.restartAfterDrink = on
                    }
                    SettingsSwitchRow {
                        Layout.fillWidth: true
                        Layout.topMargin: 4
                        visible: desktopSettings.autostartAvailable
                        switchName: "autostartSwitch"
                        text: "开机自动启动"
                        checked: desktopSettings.autostart
                        onToggled: on => desktopSettings.autostart = on
                    }
                }

                // ---- 3. reminder times
                SettingsCard {
                    objectName: "timesCard"
                    emoji: "⏰"
                    title: "提醒时间"

                    SettingsTimeRow {
                        objectName: "wakeTimeRow"
                        Layout.fillWidth: true
                        label: "起床时间"
                        time: settings.wakeTime
                        onPicked: value => settings.wakeTime = value
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.topMargin: 10
                        Layout.bottomMargin: 10
                        implicitHeight: 1
                        color: AppColors.divider
                    }
                    SettingsTimeRow {
                        objectName: "bedTimeRow"
                        Layout.fillWidth: true
                        label: "就寝时间"
                        time: settings.bedTime
                        onPicked: value => settings.bedTime = value
                    }
                    AppText { Layout.topMargin: 16; textStyle: AppTheme.bodyLarge; text: "提醒间隔" }
                    Flow {
                        Layout.fillWidth: true
                        Layout.topMargin: 10
                        spacing: 8
                        Repeater {
                            model: settings.intervalChoices
                            delegate: ChoiceChip {
                                required property var modelData
                                objectName: "intervalChip_" + modelData.minutes
                                text: modelData.label
                                selected: settings.intervalMin === modelData.minutes
                                onClicked: settings.intervalMin = modelData.minutes
                            }
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.topMargin: 14
                        implicitHeight: infoRow.implicitHeight + 20
                        radius: 12
                        color: AppColors.primaryLight

                        RowLayout {
                            id: infoRow
                            anchors.fill: parent
                            anchors.margins: 10
                            spacing: 8
                            AppIcon { name: "info"; size: 18; color: AppColors.primary }
                            AppText {
                                objectName: "infoText"
                                Layout.fillWidth: true
                                textStyle: AppTheme.bodyMedium
                                color: AppColors.primaryDark
                                text: settings.infoText
                            }
                        }
                    }
                }

                // ---- 4. health archive
                SettingsCard {
                    objectName: "archiveCard"
                    emoji: "🧠"
                    title: "AI 健康档案"

                    AppText { Layout.fillWidth: true; textStyle: AppTheme.bodyMedium; text: "AI 助手从对话中记住的信息" }
                    AppOutlinedButton {
                        objectName: "archiveButton"
                        Layout.fillWidth: true
                        Layout.topMargin: 12
                        icon.name: "folder"
                        text: "查看健康档案"
                        onClicked: screen.openHealthArchive()
                    }
                }

                // ---- the user's data: taken out, brought in, kept safe
                SettingsCard {
                    objectName: "dataCard"
                    emoji: "💾"
                    title: "数据与备份"

                    AppText {
                        Layout.fillWidth: true
                        textStyle: AppTheme.bodyMedium
                        wrapMode: Text.Wrap
                        text: "导出每天的饮水记录（CSV 或 JSON），或从导出的文件导入；每天首次启动时自动备份，保留最近 7 份"
                    }
                    AppOutlinedButton {
                        objectName: "historyButton"
                        Layout.fillWidth: true
                        Layout.topMargin: 12
                        icon.name: "calendar"
                        text: "查看饮水历史"
                        onClicked: AppNavigator.pushNamed(screen, "/history")
                    }
                    AppOutlinedButton {
                        objectName: "exportButton"
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        icon.name: "download"
                        text: "导出记录"
                        onClicked: screen.openExport()
                    }
                    AppOutlinedButton {
                        objectName: "importButton"
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        icon.name: "upload"
                        text: "导入记录"
                        onClicked: importDialog.open()
                    }
                    AppOutlinedButton {
                        objectName: "backupButton"
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        icon.name: "refresh"
                        text: "立即备份"
                        onClicked: data.backupNow()
                    }
                }

                // ---- the AI service
                AiServiceCard {
                    id: aiCard
                    objectName: "aiCard"
                    prefs: screen.prefs
                    secureStore: screen.secureStore
                    tasks: screen.tasks
                }

                // ---- 5. test
                SettingsCard {
                    objectName: "testCard"
                    emoji: "🧪"
                    title: "模拟测试"

                    AppText { Layout.fillWidth: true; textStyle: AppTheme.bodyMedium; text: "点击按钮体验喝水提醒效果" }
                    AppButton {
                        id: testButton
                        objectName: "testButton"
                        Layout.fillWidth: true
                        Layout.topMargin: 12
                        fillColor: AppColors.warning
                        text: "触发喝水提醒"
                        onClicked: settings.showTestNotification()
                        contentItem: Item {
                            implicitWidth: testRow.implicitWidth
                            implicitHeight: testRow.implicitHeight
                            Row {
                                id: testRow
                                anchors.centerIn: parent
                                spacing: 8
                                AppIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "bell_ring"
                                    size: 20
                                    color: "#FFFFFF"
                                }
                                Text {
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: testButton.text
                                    font: testButton.font
                                    color: "#FFFFFF"
                                }
                            }
                        }
                    }
                }

                // ---- 6. version
                Item {
                    objectName: "versionBlock"
                    Layout.fillWidth: true
                    implicitHeight: versionColumn.implicitHeight + 32

                    Column {
                        id: versionColumn
                        anchors.centerIn: parent
                        spacing: 4
                        AppText {
                            anchors.horizontalCenter: parent.horizontalCenter
                            textStyle: AppTheme.bodyMedium
                            text: "润汀记"
                        }
                        MonoText {
                            anchors.horizontalCenter: parent.horizontalCenter
                            font.pixelSize: 28
                            text: "v2.5.1"
                        }
                        AppText {
                            anchors.horizontalCenter: parent.horizontalCenter
                            textStyle: AppTheme.bodySmall
                            text: "2026-03-20"
                        }
                    }
                    MouseArea {
                        objectName: "versionTapArea"
                        anchors.fill: parent
                        onClicked: settings.versionTapped()
                    }
                }
            }
        }
    }

    SettingsSavedMessage {
        id: savedMessage
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 32
        z: 10
    }
}
