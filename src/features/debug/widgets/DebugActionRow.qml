import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tidelo.Common

// One action of the debug page: a tinted tile with the row's icon (a spinner while the action
// runs), the label, and a chevron, or a warning sign on a destructive row. A tap starts the
// action; while it runs the row ignores taps.
Rectangle {
    id: row

    property color tint: AppColors.primary
    property string icon
    property string label
    property bool isDestructive: false
    property bool running: false
    signal triggered()

    Layout.fillWidth: true
    Layout.bottomMargin: 8
    implicitHeight: 48
    radius: 12
    color: mouse.pressed && !row.running ? AppColors.divider : AppColors.surfaceMuted
    activeFocusOnTab: !row.running
    Accessible.role: Accessible.Button
    Accessible.name: row.label
    Accessible.onPressAction: if (!row.running) row.triggered()
    Keys.onReturnPressed: if (!row.running) row.triggered()
    Keys.onSpacePressed: if (!row.running) row.triggered()

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 12
        spacing: 12

        Rectangle {
            implicitWidth: 32
            implicitHeight: 32
            radius: 8
            color: Qt.rgba(row.tint.r, row.tint.g, row.tint.b, 0.12)

            AppIcon {
                anchors.centerIn: parent
                visible: !row.running
                name: row.icon
                size: 18
                color: row.tint
            }
            BusyIndicator {
                objectName: "rowSpinner"
                anchors.centerIn: parent
                visible: row.running
                running: row.running && OnScreen.shown
                implicitWidth: 20
                implicitHeight: 20
                padding: 0
                Material.accent: row.tint
            }
        }
        AppText {
            objectName: "rowLabel"
            Layout.fillWidth: true
            textStyle: AppTheme.bodyLarge
            color: row.isDestructive ? AppColors.warning : AppColors.textPrimary
            elide: Text.ElideRight
            wrapMode: Text.NoWrap
            text: row.label
        }
        AppIcon {
            name: row.isDestructive ? "warning_outline" : "chevron_right"
            size: 18
            color: row.isDestructive ? AppColors.warning : AppColors.textHint
        }
    }

    FocusRing { radius: 15 }
    MouseArea {
        id: mouse
        anchors.fill: parent
        enabled: !row.running
        cursorShape: Qt.PointingHandCursor
        onClicked: row.triggered()
    }
}
