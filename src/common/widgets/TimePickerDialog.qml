import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts

// A time picker in keyboard-entry mode: hours and minutes are typed into two boxes (no dial).
// Open it through AppTimePicker.pick(); it finishes with "HH:mm" on "确定" (a valid time only)
// and with undefined when cancelled or dismissed.
AppDialogScaffold {
    id: dialog

    // The time it starts at, "HH:mm"; an unreadable part starts at 0.
    property string initialTime: "00:00"
    // Accent of the focused box, the separator and "确定".
    property color accentColor: AppColors.primary

    readonly property int hour: _parse(hourField.text, 23)
    readonly property int minute: _parse(minuteField.text, 59)
    readonly property bool valid: hour >= 0 && minute >= 0
    // The confirmed form: both parts two digits.
    readonly property string timeText: valid ? _two(hour) + ":" + _two(minute) : ""

    function _two(n) { return (n < 10 ? "0" : "") + n; }
    // A whole number 0..max typed as one or two digits; -1 otherwise.
    function _parse(text, max) {
        if (!/^[0-9]{1,2}$/.test(text))
            return -1;
        const n = parseInt(text, 10);
        return n <= max ? n : -1;
    }
    function _initialPart(index) {
        const parts = String(initialTime).split(":");
        const n = parseInt(parts[index], 10);
        return isNaN(n) ? 0 : n;
    }
    function confirm() {
        if (valid)
            done(timeText);
    }

    component TimeBox: TextField {
        id: box
        Layout.preferredWidth: 96
        Layout.preferredHeight: 72
        horizontalAlignment: TextInput.AlignHCenter
        verticalAlignment: TextInput.AlignVCenter
        inputMethodHints: Qt.ImhDigitsOnly
        validator: RegularExpressionValidator { regularExpression: /[0-9]{0,2}/ }
        maximumLength: 2
        font: AppColors.monoFont(36)
        color: AppColors.textPrimary
        selectByMouse: true
        leftPadding: 0
        rightPadding: 0
        topPadding: 0
        bottomPadding: 0
        Material.accent: dialog.accentColor
        background: Rectangle {
            radius: 8
            color: box.activeFocus ? AppColors.withAlpha(dialog.accentColor, 0.12) : AppColors.surfaceMuted
            border.width: box.activeFocus ? 2 : 0
            border.color: dialog.accentColor
        }
        onAccepted: dialog.confirm()
        // Entering a box (Tab, or the dialog opening) selects its two digits, so typing replaces
        // them; a full box would otherwise refuse the first typed digit.
        onActiveFocusChanged: if (activeFocus) selectAll()
    }

    title: "输入时间"

    Component.onCompleted: {
        hourField.text = _two(_initialPart(0));
        minuteField.text = _two(_initialPart(1));
    }
    onOpened: {
        hourField.forceActiveFocus();
        hourField.selectAll();
    }

    RowLayout {
        spacing: 8

        ColumnLayout {
            spacing: 6
            TimeBox {
                id: hourField
                objectName: "hourField"
                Accessible.name: "时"
                KeyNavigation.tab: minuteField
            }
            AppText {
                textStyle: AppTheme.bodySmall
                text: "小时"
            }
        }
        AppText {
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 8
            text: ":"
            font.pixelSize: 40
            font.bold: true
            color: AppColors.textPrimary
        }
        ColumnLayout {
            spacing: 6
            TimeBox {
                id: minuteField
                objectName: "minuteField"
                Accessible.name: "分"
            }
            AppText {
                textStyle: AppTheme.bodySmall
                text: "分钟"
            }
        }
        Item { Layout.fillWidth: true }
    }

    AppText {
        objectName: "timeError"
        Layout.topMargin: 8
        textStyle: AppTheme.bodySmall
        color: AppColors.error
        text: dialog.valid ? "" : "请输入有效时间（小时 0–23，分钟 0–59）"
        visible: !dialog.valid
    }

    actions: [
        AppTextButton {
            objectName: "timeCancelButton"
            text: "取消"
            textColor: AppColors.textSecondary
            onClicked: dialog.done(undefined)
        },
        AppButton {
            objectName: "timeConfirmButton"
            text: "确定"
            fillColor: dialog.accentColor
            enabled: dialog.valid
            onClicked: dialog.confirm()
        }
    ]
}
