import QtQuick
import Tidelo.Paint

// The keyboard focus mark of the shared controls: a 2 px accent outline just outside the item
// that has the keyboard's focus. Put it inside that item (it fills its parent):
//     FocusRing { target: tile; radius: 16 }
// For a Control, bind `shown` to its visualFocus, so a mouse click does not light it up.
Rectangle {
    id: ring

    property Item target: parent
    property bool shown: target !== null && target.activeFocus

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -3
    // Only while the keyboard is in use: an item focused by a click (or given its focus back when
    // a sheet opened by a click closes) shows no ring.
    visible: FocusMode.keyboard && shown  // FocusMode first: reading it starts its watch
    color: "transparent"
    border.width: 2
    border.color: AppColors.primaryDark
    z: 100
}
