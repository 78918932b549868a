import QtQuick
import QtQuick.Controls.Material
import Tidelo.Common

// The plan tab's filled button: the app's elevated button, with a small spinner before the label
// while `busy`.
AppButton {
    id: control

    property bool busy: false

    contentItem: Item {
        // From the parts: a Row reports no implicit size of its own.
        implicitWidth: label.implicitWidth + (control.busy ? 26 : 0)
        implicitHeight: Math.max(label.implicitHeight, control.busy ? 18 : 0)
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            BusyIndicator {
                objectName: "buttonSpinner"
                visible: control.busy
                running: OnScreen.shown
                implicitWidth: 18
                implicitHeight: 18
                padding: 0
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                id: label
                objectName: "buttonLabel"
                width: Math.min(implicitWidth, row.parent.width - (control.busy ? 26 : 0))
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                font: control.font
                elide: Text.ElideRight
                color: control.enabled ? control.textColor : AppColors.textHint
            }
        }
    }
}
