import QtQuick

// What a MouseArea on a chip, a row or a card's link should be on a desktop: the pointing hand,
// a faint tint under the pointer, reached with Tab (an outline while focused), and Enter or
// Space act like a click. Fills its parent unless anchored otherwise:
//     TapArea { radius: 16; onClicked: card.open() }
// `clicked` carries no mouse event when it comes from a key.
MouseArea {
    id: area

    // The corner radius of the tint and the focus outline (the shape it sits on).
    property real radius: 8
    property bool hoverTint: true

    anchors.fill: parent
    hoverEnabled: true
    cursorShape: Qt.PointingHandCursor
    activeFocusOnTab: enabled && visible
    // A button to a screen reader; give it its name where it is used (Accessible.name: "…"),
    // or a role of its own (a chip is a radio button).
    Accessible.role: Accessible.Button
    Accessible.focusable: activeFocusOnTab
    Accessible.onPressAction: if (area.enabled) area.clicked(null)

    Keys.onReturnPressed: area.clicked(null)
    Keys.onEnterPressed: area.clicked(null)
    Keys.onSpacePressed: event => { if (!event.isAutoRepeat) area.clicked(null); }

    Rectangle {
        objectName: "hoverTint"
        anchors.fill: parent
        radius: area.radius
        visible: area.hoverTint && area.containsMouse && area.enabled
        color: area.pressed ? "#14000000" : "#0A000000"
    }
    FocusRing {
        target: area
        radius: area.radius + 3
    }
}
