import QtQuick
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Plan

// Today's slots in a card: a header with how many are ticked, then one SlotItem per slot.
GlassCard {
    id: card

    required property PlanController controller

    // Tapping a slot: {time, ml, note, ticked, state, last} as it stands (an entry of
    // controller.slotItems).
    signal slotTapped(var slot)

    objectName: "slotTimeline"

    ColumnLayout {
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Rectangle {
                implicitWidth: 4
                implicitHeight: 18
                radius: 2
                color: AppColors.primary
            }
            AppText {
                Layout.fillWidth: true
                textStyle: AppTheme.titleMedium
                color: AppColors.textPrimary
                text: "今日时间安排"
            }
            Rectangle {
                implicitWidth: badgeText.implicitWidth + 16
                implicitHeight: badgeText.implicitHeight + 6
                radius: implicitHeight / 2
                color: AppColors.withAlpha(AppColors.success, 0.15)
                MonoText {
                    id: badgeText
                    objectName: "tickBadge"
                    anchors.centerIn: parent
                    text: card.controller.tickedCount + "/" + card.controller.slotModel.count
                    font.pixelSize: 12
                    color: AppColors.success
                }
            }
        }

        Column {
            Layout.fillWidth: true
            // Keyed by time: a tick, the clock or a plan with the same times changes a slot's row
            // only, so each item (and its running pulse) stays; other times replace the items.
            Repeater {
                objectName: "slotRepeater"
                model: card.controller.slotModel
                delegate: SlotItem {
                    id: slot
                    required property int index
                    required time
                    required ml
                    required note
                    required ticked
                    required slotState
                    required last
                    objectName: "slotItem" + index
                    width: parent ? parent.width : 0
                    onTapped: card.slotTapped({ time: slot.time, ml: slot.ml, note: slot.note, ticked: slot.ticked,
                                                state: slot.slotState, last: slot.last })
                }
            }
        }
    }
}
