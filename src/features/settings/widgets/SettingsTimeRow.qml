import QtQuick
import QtQuick.Layouts
import Tidelo.Common

// A row "起床时间 … [07:00] ⏱": tapping the time chip opens the keyboard-entry time picker at
// that time; a confirmed time is handed to picked("HH:mm").
RowLayout {
    id: row

    property string label
    property string time
    signal picked(string time)

    function open() {
        AppTimePicker.pick(row, row.time, { accentColor: AppColors.primary }).then(result => {
            if (result !== undefined && row)
                row.picked(result);
        });
    }

    spacing: 8

    AppText {
        Layout.fillWidth: true
        textStyle: AppTheme.bodyLarge
        text: row.label
    }
    Rectangle {
        objectName: "timeChip"
        implicitWidth: timeText.implicitWidth + 24
        implicitHeight: 34
        radius: 10
        color: AppColors.primaryLight

        MonoText {
            id: timeText
            objectName: "timeText"
            anchors.centerIn: parent
            font.pixelSize: 16
            text: row.time
        }
        TapArea {
            radius: 10
            hoverTint: false
            Accessible.name: row.label + " " + row.time
            onClicked: row.open()
        }
    }
    AppIcon {
        name: "clock"
        size: 20
        color: AppColors.textHint
    }
}
