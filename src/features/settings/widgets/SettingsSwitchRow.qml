import QtQuick
import QtQuick.Layouts
import Tidelo.Common

// A label and a switch on one line, in the reminder card's text style. The switch is named
// `switchName` so tests can find it; toggled(on) follows a tap.
RowLayout {
    id: row

    property alias text: label.text
    property alias checked: control.checked
    property alias switchName: control.objectName
    signal toggled(bool on)

    spacing: 12

    AppText {
        id: label
        Layout.fillWidth: true
        Layout.leftMargin: 52
        textStyle: AppTheme.bodyMedium
    }
    AppSwitch {
        id: control
        Accessible.name: label.text
        onToggled: row.toggled(checked)
    }
}
