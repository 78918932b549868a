import QtQuick
import QtQuick.Controls.Material

// The scroll bar of a scrolling column, attached to `flickable` when built (see AppScrollColumn).
ScrollBar {
    required property Flickable flickable

    Component.onCompleted: flickable.ScrollBar.vertical = this
}
