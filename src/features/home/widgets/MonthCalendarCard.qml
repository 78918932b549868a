import QtQuick
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Home

// This month's hit days, Sunday first: today filled in the accent colour, past days that reached
// the goal in the light hit look, every other day muted; the streak at the top and the number of
// hit days in the legend; "历史 ›" opens the history page.
GlassCard {
    id: card

    required property UserProvider userProvider
    required property HomeController controller

    ColumnLayout {
        id: content
        spacing: 10
        width: card.availableWidth

        readonly property real cellSide: card.controller.calendarCellSide(width)

        RowLayout {
            Layout.fillWidth: true
            AppText {
                Layout.fillWidth: true
                textStyle: AppTheme.titleLarge
                font.pixelSize: 16
                text: "本月打卡"
            }
            EmojiText {
                objectName: "streakText"
                text: "🔥 连续 " + card.userProvider.streakDays + " 天"
                color: AppColors.warning
                font.pixelSize: 13
                font.weight: AppTheme.demiBold
            }
            AppTextButton {
                objectName: "historyLink"
                text: "历史 ›"
                onClicked: AppNavigator.pushNamed(card, "/history")
            }
        }

        // The grid, with today's glow under today's cell: one shadow for the grid rather than a
        // loader in each of the 42 cells.
        Item {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: grid.implicitWidth
            implicitHeight: grid.implicitHeight

            BoxShadow {
                target: grid.todayCell
                radius: 8
                offsetY: 2
                blur: 10
                color: AppColors.withAlpha(AppColors.primary, 0.4)
            }

            Grid {
                id: grid
                objectName: "calendarGrid"
                columns: 7
                spacing: 4

                // Set by today's cell while it exists.
                property Item todayCell: null

                Repeater {
                    model: ["日", "一", "二", "三", "四", "五", "六"]
                    delegate: Text {
                        required property string modelData
                        width: content.cellSide
                        horizontalAlignment: Text.AlignHCenter
                        text: modelData
                        color: AppColors.textHint
                        font.pixelSize: 12
                    }
                }

                Repeater {
                    objectName: "calendarCells"
                    model: card.controller.calendarCells
                    // The cell is its box; a cell before the 1st is an empty space.
                    delegate: Rectangle {
                        id: cell
                        required property var modelData
                        readonly property string look: modelData.look

                        objectName: modelData.day > 0 ? "day" + modelData.day : "emptyCell"
                        // Only the number is drawn: the reader gets the date, the amount and
                        // whether the goal was met, worked out with the model.
                        Accessible.role: Accessible.Cell
                        Accessible.name: modelData.name
                        Accessible.ignored: look === "empty"
                        width: content.cellSide
                        height: content.cellSide
                        radius: 8
                        color: look === "empty" ? "transparent"
                               : look === "today" ? AppColors.primary
                               : look === "hit" ? AppColors.primaryLight : AppColors.surfaceMuted
                        border.width: look === "hit" ? 1 : 0
                        border.color: "#BBDEFB"

                        Component.onCompleted: if (look === "today") grid.todayCell = cell
                        Component.onDestruction: if (grid.todayCell === cell) grid.todayCell = null

                        Text {
                            objectName: "dayNumber"
                            anchors.centerIn: parent
                            visible: cell.look !== "empty"
                            text: cell.modelData.day
                            color: cell.look === "today" ? "#FFFFFF"
                                   : cell.look === "hit" ? AppColors.primary : AppColors.textHint
                            font.pixelSize: 12
                            font.bold: cell.look === "today" || cell.look === "hit"
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Rectangle { implicitWidth: 12; implicitHeight: 12; radius: 3; color: AppColors.primary }
            Text { text: "达标"; color: AppColors.textSecondary; font.pixelSize: 12 }
            Rectangle {
                Layout.leftMargin: 8
                implicitWidth: 12; implicitHeight: 12; radius: 3; color: AppColors.surfaceMuted
            }
            Text { text: "未达标"; color: AppColors.textSecondary; font.pixelSize: 12 }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "monthHitText"
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                text: "本月 " + card.controller.monthHitDays + " 天达标"
                color: AppColors.primary
                font.pixelSize: 12
                font.weight: AppTheme.demiBold
            }
        }
    }
}
