import QtQuick
import QtQuick.Controls.Material

// The app's scroll bar: a thin rounded handle in the hint colour that widens a little under the
// pointer, on no track (the style's own is a wide grey bar). As `ScrollBar.vertical: AppScrollBar
// {}`, or attached to `flickable` when built (see AppScrollColumn).
ScrollBar {
    id: bar

    property Flickable flickable: null

    Component.onCompleted: if (flickable) flickable.ScrollBar.vertical = this

    padding: 2
    minimumSize: 0.08
    contentItem: Rectangle {
        objectName: "scrollHandle"
        implicitWidth: bar.hovered || bar.pressed ? 8 : 5
        implicitHeight: implicitWidth
        radius: width / 2
        color: bar.pressed ? AppColors.primary : AppColors.withAlpha(AppColors.textHint, 0.55)
        opacity: bar.policy === ScrollBar.AlwaysOn || bar.active || bar.size < 1.0 ? 1 : 0
        Behavior on implicitWidth { NumberAnimation { duration: 120 } }
    }
    background: Item {}
}
