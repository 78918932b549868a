import QtQuick
import QtQuick.Layouts
import Tidelo

// Today's slots in a card: a header with how many are ticked, then one SlotItem per slot.
GlassCard {
    id: card

    required property PlanController controller

    // Tapping a slot: its entry of controller.slotItems.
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
                    text: card.controller.tickedCount + "/" + card.controller.slotItems.length
                    font.pixelSize: 12
                    color: AppColors.success
                }
            }
        }

        Column {
            Layout.fillWidth: true
            // Keyed by position: a rebuild with the same number of slots keeps each item (and its
            // running pulse), only its values change.
            Repeater {
                objectName: "slotRepeater"
                model: card.controller.slotItems.length
                delegate: SlotItem {
                    required property int index
                    readonly property var entry: card.controller.slotItems[index] || ({})
                    objectName: "slotItem" + index
                    width: parent ? parent.width : 0
                    time: entry.time || ""
                    ml: entry.ml || 0
                    note: entry.note || ""
                    ticked: entry.ticked === true
                    slotState: entry.state || "later"
                    last: entry.last === true
                    onTapped: card.slotTapped(entry)
                }
            }
        }
    }
}
