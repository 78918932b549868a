import QtQuick
import QtQuick.Controls

// The plan tab's filled button: the app's elevated button, with a small spinner before the label
// while `busy`.
AppButton {
    id: control

    property bool busy: false

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            BusyIndicator {
                objectName: "buttonSpinner"
                visible: control.busy
                running: visible
                implicitWidth: 18
                implicitHeight: 18
                padding: 0
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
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
