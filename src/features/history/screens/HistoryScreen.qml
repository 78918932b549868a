import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.History

// "饮水历史": the day totals of a week, a month or a year against the daily goal, with the hit
// days, the daily average and the streak; a tapped day lists its drinks, and within the last 30
// days a forgotten drink can be added and a wrong one changed or removed.
Rectangle {
    id: screen

    // What its controller works on, given by whoever builds the screen.
    required property UserProvider userProvider
    required property PreferenceStore prefs
    required property Clock clock
    required property DrinkSyncService drinkSync
    required property BackgroundTasks tasks
    readonly property alias controller: history
    // The drink being edited in the form (-1: a new one), or null while the form is closed.
    property var editing: null

    function close() {
        if (StackView.view) {
            StackView.view.pop();
            return;
        }
        screen.destroy();
    }

    function openForm(index) {
        const drink = index >= 0 ? history.dayDrinks[index] : null;
        mlField.text = drink ? String(drink.ml) : "250";
        timeField.text = drink ? drink.time : "12:00";
        descriptionField.text = drink ? drink.description : "喝水";
        screen.editing = index;
    }

    function saveForm() {
        const ml = parseInt(mlField.text, 10);
        const ok = screen.editing >= 0
            ? history.replaceDrink(screen.editing, ml, timeField.text, descriptionField.text,
                                   history.dayDrinks[screen.editing].icon)
            : history.addDrink(ml, timeField.text, descriptionField.text, "💧");
        if (ok)
            screen.editing = null;
    }

    function confirmRemove(index) {
        const drink = history.dayDrinks[index];
        AppDialogs.showAppConfirmDialog(screen, "删除记录", "删除 " + drink.time + " 的 " + drink.ml + "ml "
                                        + drink.description + "？", "删除", { isDestructive: true }).then(ok => {
            if (ok === true && screen)
                history.removeDrink(index);
        });
    }

    color: AppColors.background

    HistoryController {
        id: history
        userProvider: screen.userProvider
        prefs: screen.prefs
        clock: screen.clock
        drinkSync: screen.drinkSync
        tasks: screen.tasks
        onFailed: message => AppToast.error(screen, message)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        AppBackHeader {
            Layout.fillWidth: true
            title: "饮水历史"
            contentMaxWidth: 752
            onBack: screen.close()
        }

        Flickable {
            id: list
            objectName: "historyList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: column.implicitHeight + 32
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: AppScrollBar {}

            ColumnLayout {
                id: column
                x: (list.width - width) / 2
                y: 16
                width: Math.min(list.width - 32, 720)
                spacing: 0

                // ---- week / month / year
                Row {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.bottomMargin: 12
                    spacing: 8
                    Repeater {
                        model: [{ key: "week", text: "周" }, { key: "month", text: "月" }, { key: "year", text: "年" }]
                        delegate: ChoiceChip {
                            id: chip
                            required property var modelData
                            objectName: "mode_" + modelData.key
                            width: 72
                            text: modelData.text
                            selected: history.mode === chip.modelData.key
                            onClicked: history.mode = chip.modelData.key
                        }
                    }
                }

                // ---- the period
                RowLayout {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 12
                    AppTextButton {
                        objectName: "previousButton"
                        text: "‹ 上一" + (history.mode === "week" ? "周" : history.mode === "month" ? "月" : "年")
                        onClicked: history.previous()
                    }
                    AppText {
                        objectName: "periodTitle"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        textStyle: AppTheme.titleLarge
                        font.pixelSize: 16
                        text: history.title
                    }
                    AppTextButton {
                        objectName: "nextButton"
                        enabled: history.canGoNext
                        opacity: enabled ? 1 : 0.3
                        text: "下一" + (history.mode === "week" ? "周" : history.mode === "month" ? "月" : "年") + " ›"
                        onClicked: history.next()
                    }
                }

                // ---- average, hits, streak
                RowLayout {
                    Layout.fillWidth: true
                    Layout.bottomMargin: 16
                    spacing: 10
                    Repeater {
                        model: [
                            { name: "日均", value: history.averageText, tint: AppColors.primary },
                            { name: "达标", value: history.hitText, tint: AppColors.success },
                            { name: "连续达标", value: history.streakText, tint: AppColors.warning }
                        ]
                        delegate: Rectangle {
                            id: stat
                            required property var modelData
                            Layout.fillWidth: true
                            implicitHeight: 64
                            radius: 14
                            color: AppColors.surface
                            border.width: 1
                            border.color: AppColors.divider
                            Column {
                                anchors.centerIn: parent
                                spacing: 4
                                AppText {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    textStyle: AppTheme.bodySmall
                                    text: stat.modelData.name
                                }
                                AppText {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    font.pixelSize: 17
                                    font.weight: Font.Bold
                                    color: stat.modelData.tint
                                    text: stat.modelData.value
                                }
                            }
                        }
                    }
                }

                // ---- the chart
                GlassCard {
                    objectName: "chartCard"
                    Layout.fillWidth: true

                    Item {
                        id: chart
                        implicitHeight: 220
                        readonly property int count: history.bars.length
                        readonly property real plotTop: 18
                        readonly property real plotHeight: height - plotTop - 24
                        readonly property real slot: count > 0 ? width / count : width
                        readonly property real goalY: plotTop + plotHeight * (1 - history.goalMl / history.scaleMl)

                        Repeater {
                            model: history.bars
                            delegate: Item {
                                id: barItem
                                required property var modelData
                                required property int index
                                objectName: "bar_" + index
                                x: index * chart.slot
                                width: chart.slot
                                height: chart.height

                                Rectangle {
                                    anchors.bottom: parent.bottom
                                    anchors.bottomMargin: 24
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    width: Math.max(3, Math.min(28, chart.slot * 0.62))
                                    height: Math.max(barItem.modelData.ml > 0 ? 3 : 0,
                                                     chart.plotHeight * barItem.modelData.ml / history.scaleMl)
                                    radius: Math.min(width / 2, 6)
                                    color: barItem.modelData.hit ? AppColors.success : AppColors.primary
                                    opacity: barItem.modelData.selected ? 1 : 0.75
                                    border.width: barItem.modelData.selected ? 2 : 0
                                    border.color: AppColors.primaryDark
                                }
                                AppText {
                                    anchors.bottom: parent.bottom
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    // A month's 31 days label every fifth day.
                                    visible: chart.count <= 12 || barItem.index % 5 === 0
                                             || barItem.modelData.selected
                                    textStyle: AppTheme.bodySmall
                                    color: barItem.modelData.selected ? AppColors.primaryDark
                                         : barItem.modelData.future ? AppColors.divider : AppColors.textHint
                                    font.weight: barItem.modelData.selected ? Font.Bold : Font.Normal
                                    text: barItem.modelData.label
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    enabled: !barItem.modelData.future
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: {
                                        if (barItem.modelData.date === "")
                                            history.selectMonth(barItem.index + 1);
                                        else
                                            history.selectDay(barItem.modelData.date);
                                    }
                                }
                            }
                        }

                        // The goal line.
                        Rectangle {
                            objectName: "goalLine"
                            x: 0
                            y: chart.goalY
                            width: chart.width
                            height: 1
                            color: AppColors.warning
                        }
                        AppText {
                            anchors.right: parent.right
                            y: chart.goalY - height - 2
                            textStyle: AppTheme.bodySmall
                            color: AppColors.warning
                            text: "目标 " + history.goalMl + "ml" + (history.mode === "year" ? " · 柱为月日均" : "")
                        }
                    }
                }

                // ---- the chosen day
                GlassCard {
                    objectName: "dayCard"
                    Layout.fillWidth: true

                    ColumnLayout {
                        spacing: 8

                        AppText {
                            objectName: "dayTitle"
                            Layout.fillWidth: true
                            textStyle: AppTheme.titleLarge
                            font.pixelSize: 16
                            text: history.dayTitle
                        }
                        AppText {
                            objectName: "dayTotal"
                            Layout.fillWidth: true
                            Layout.bottomMargin: 4
                            textStyle: AppTheme.bodyMedium
                            color: AppColors.primaryDark
                            text: history.dayTotalText
                        }

                        AppText {
                            Layout.fillWidth: true
                            visible: history.dayDrinks.length === 0 && history.dayUnitemizedMl === 0
                            textStyle: AppTheme.bodyMedium
                            text: "这一天没有记录"
                        }

                        Repeater {
                            model: history.dayDrinks
                            delegate: RowLayout {
                                id: drinkRow
                                required property var modelData
                                required property int index
                                objectName: "drink_" + index
                                Layout.fillWidth: true
                                spacing: 10
                                AppText { text: drinkRow.modelData.icon; font.pixelSize: 18 }
                                MonoText { text: drinkRow.modelData.time; font.pixelSize: 13; color: AppColors.textSecondary }
                                AppText {
                                    Layout.fillWidth: true
                                    elide: Text.ElideRight
                                    textStyle: AppTheme.bodyLarge
                                    text: drinkRow.modelData.description
                                }
                                AppText {
                                    textStyle: AppTheme.bodyLarge
                                    font.weight: Font.DemiBold
                                    color: AppColors.primary
                                    text: drinkRow.modelData.ml + "ml"
                                }
                                AppTextButton {
                                    objectName: "editDrink_" + drinkRow.index
                                    visible: history.dayEditable
                                    text: "修改"
                                    onClicked: screen.openForm(drinkRow.index)
                                }
                                AppTextButton {
                                    objectName: "removeDrink_" + drinkRow.index
                                    visible: history.dayEditable
                                    text: "删除"
                                    onClicked: screen.confirmRemove(drinkRow.index)
                                }
                            }
                        }

                        RowLayout {
                            Layout.fillWidth: true
                            visible: history.dayUnitemizedMl > 0
                            AppText {
                                Layout.fillWidth: true
                                textStyle: AppTheme.bodyMedium
                                text: "当日合计（无逐条记录）"
                            }
                            AppText {
                                textStyle: AppTheme.bodyLarge
                                color: AppColors.textSecondary
                                text: history.dayUnitemizedMl + "ml"
                            }
                        }

                        AppText {
                            Layout.fillWidth: true
                            visible: !history.dayEditable
                            wrapMode: Text.Wrap
                            textStyle: AppTheme.bodySmall
                            text: "只能补记或修改最近 30 天的记录"
                        }

                        AppOutlinedButton {
                            objectName: "addDrinkButton"
                            Layout.fillWidth: true
                            Layout.topMargin: 4
                            visible: history.dayEditable && screen.editing === null
                            icon.name: "plus"
                            text: "补记一杯"
                            onClicked: screen.openForm(-1)
                        }

                        // ---- the add / change form
                        ColumnLayout {
                            objectName: "drinkForm"
                            Layout.fillWidth: true
                            visible: screen.editing !== null
                            spacing: 8

                            AppText {
                                textStyle: AppTheme.bodyLarge
                                font.weight: Font.DemiBold
                                text: screen.editing !== null && screen.editing >= 0 ? "修改这条记录" : "补记一杯"
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                TextField {
                                    id: mlField
                                    objectName: "mlField"
                                    Accessible.name: "毫升"
                                    Layout.preferredWidth: 96
                                    inputMethodHints: Qt.ImhDigitsOnly
                                    validator: IntValidator { bottom: 1; top: 9999 }
                                    placeholderText: "毫升"
                                }
                                TextField {
                                    id: timeField
                                    objectName: "timeField"
                                    Accessible.name: "时间"
                                    Layout.preferredWidth: 88
                                    inputMask: "99:99"
                                    placeholderText: "时间"
                                }
                                TextField {
                                    id: descriptionField
                                    objectName: "descriptionField"
                                    Accessible.name: "描述"
                                    Layout.fillWidth: true
                                    placeholderText: "描述"
                                }
                            }
                            RowLayout {
                                Layout.fillWidth: true
                                Item { Layout.fillWidth: true }
                                AppTextButton {
                                    objectName: "cancelForm"
                                    text: "取消"
                                    onClicked: screen.editing = null
                                }
                                AppButton {
                                    objectName: "saveForm"
                                    text: "保存"
                                    onClicked: screen.saveForm()
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    PageBackHandler {
        anchors.fill: parent
        onBack: screen.close()
    }
}
