import QtQuick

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
    visible: shown
    color: "transparent"
    border.width: 2
    border.color: AppColors.primaryDark
    z: 100
}
