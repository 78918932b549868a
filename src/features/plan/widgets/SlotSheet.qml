import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Plan

// The sheet of one slot: untick a ticked slot (closes at once), or record an open slot's drink
// (the sheet stays until the tick is stored, then closes with "logged").
ColumnLayout {
    id: content
    // The sheet's name to a screen reader.
    readonly property string sheetTitle: "饮水时段"

    required property PlanController controller
    required property var slot
    // Given by showAppModalSheet.
    property var sheet: null
    property bool recording: false

    objectName: "slotSheet"
    spacing: 12

    Connections {
        target: content.controller
        function onSlotLogged(time) {
            if (content.recording && time === content.slot.time && content.sheet)
                content.sheet.done("logged");
        }
        function onSlotLogFailed(time) {
            if (time === content.slot.time)
                content.recording = false;
        }
    }

    Item { implicitHeight: 4 }

    // Ticked.
    AppText {
        visible: content.slot.ticked
        Layout.fillWidth: true
        textStyle: AppTheme.titleLarge
        color: AppColors.success
        text: "✓ 已记录"
    }
    AppText {
        visible: content.slot.ticked
        Layout.fillWidth: true
        textStyle: AppTheme.bodyMedium
        text: content.slot.time + " · " + content.slot.ml + "ml · " + content.slot.note
    }
    PlanOutlineButton {
        objectName: "untickButton"
        visible: content.slot.ticked
        Layout.fillWidth: true
        tint: AppColors.error
        text: "取消标记"
        onClicked: {
            content.controller.unlogSlot(content.slot.time);
            if (content.sheet)
                content.sheet.done("unticked");
        }
    }

    // Open.
    AppText {
        visible: !content.slot.ticked
        Layout.fillWidth: true
        textStyle: AppTheme.titleLarge
        text: "💧 记录 " + content.slot.time + " 的饮水"
    }
    AppText {
        visible: !content.slot.ticked
        Layout.fillWidth: true
        textStyle: AppTheme.bodyMedium
        text: content.slot.note
    }
    PlanFilledButton {
        objectName: "recordButton"
        visible: !content.slot.ticked
        Layout.fillWidth: true
        Layout.topMargin: 4
        enabled: !content.recording
        busy: content.recording
        text: "记录 " + content.slot.ml + "ml"
        onClicked: {
            content.recording = true;
            content.controller.logSlotDrink(content.slot.time, content.slot.ml, content.slot.note);
        }
    }
    AppTextButton {
        objectName: "sheetCancelButton"
        visible: !content.slot.ticked
        Layout.fillWidth: true
        textColor: AppColors.textSecondary
        text: "取消"
        onClicked: if (content.sheet) content.sheet.done(undefined)
    }
}
