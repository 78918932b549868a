import QtQuick
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Plan

// Two actions on the plan: adopt its total as the daily goal, and turn the slots still ahead
// today into reminders (disabled once none is left).
RowLayout {
    id: row

    required property PlanController controller
    required property int totalMl

    // The slot times still ahead, taken when the row is rebuilt.
    readonly property var upcoming: controller.upcomingTimes

    objectName: "actionRow"
    spacing: 10

    function adopt() {
        const total = row.totalMl;
        AppDialogs.showAppConfirmDialog(row, "设为今日目标", "将每日饮水目标更新为 " + total + "ml？", "确认")
            .then(ok => {
                if (ok !== true || !row)
                    return;
                row.controller.adoptAsGoal();
                Snacks.show(row, "✓ 已将今日目标更新为 " + total + "ml", undefined, true);
            });
    }

    function remind() {
        const times = row.upcoming;
        AppDialogs.showAppConfirmDialog(row, "设置今日饮水提醒",
                                        "将为 " + times.join(" / ") + " 等 " + times.length
                                        + " 个时间点设置提醒，今日已有的计划提醒会被替换。", "确认")
            .then(ok => {
                if (ok === true && row)
                    row.controller.scheduleSlotReminders();
            });
    }

    PlanOutlineButton {
        objectName: "adoptButton"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        font.pixelSize: 13
        text: "设为今日目标 (" + row.totalMl + "ml)"
        onClicked: row.adopt()
    }
    PlanFilledButton {
        objectName: "remindButton"
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        leftPadding: 14
        rightPadding: 14
        topPadding: 12
        bottomPadding: 12
        font.pixelSize: 13
        enabled: row.upcoming.length > 0
        text: row.upcoming.length > 0 ? "同步提醒 (" + row.upcoming.length + " 个)" : "今日计划已结束"
        onClicked: row.remind()
    }
}
