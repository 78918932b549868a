import QtQuick
import Tidelo.Common

// The shell's navigation in a wide window: a white rail on the left with the same tabs as the
// bottom bar (icon over label, same order and tints), the selected one on an accent-light pill.
// Clicking an item, or Enter/Space on a focused one, only reports its index.
Rectangle {
    id: rail

    // [{label, icon}]
    property var items: []
    property int currentIndex: 0
    signal selected(int index)

    // The tabs are page tabs to a screen reader, the current one selected; Tab reaches the
    // current one and the arrow keys move between them.
    Accessible.role: Accessible.PageTabList
    Accessible.name: "导航"

    // Selects the tab `by` away from `from` (wrapping) and keeps the keyboard's focus on it.
    function step(from, by) {
        const next = (from + by + items.length) % items.length;
        selected(next);
        const tab = tabs.itemAt(next);
        if (tab)
            tab.forceActiveFocus(Qt.TabFocusReason);
    }

    implicitWidth: 88
    color: AppColors.surface

    // Elevation shadow, cast to the right onto the page.
    Rectangle {
        anchors.left: parent.right
        width: 8
        height: parent.height
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: "#14000000" }
            GradientStop { position: 1.0; color: "#00000000" }
        }
    }

    Column {
        y: 16
        width: parent.width
        spacing: 4

        Repeater {
            id: tabs
            model: rail.items

            delegate: Item {
                id: navItem
                required property var modelData
                required property int index
                readonly property bool current: index === rail.currentIndex
                readonly property color tint: current ? AppColors.primary : AppColors.textHint

                objectName: "railItem" + index
                width: rail.width
                height: 64
                activeFocusOnTab: current
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.label
                Accessible.selectable: true
                Accessible.selected: current
                Accessible.onPressAction: rail.selected(index)
                // A tab given the focus (by a screen reader) is the tab shown, as with the arrows.
                onActiveFocusChanged: if (activeFocus && !current) rail.selected(index)
                Keys.onLeftPressed: rail.step(index, -1)
                Keys.onUpPressed: rail.step(index, -1)
                Keys.onRightPressed: rail.step(index, 1)
                Keys.onDownPressed: rail.step(index, 1)
                Keys.onReturnPressed: rail.selected(index)
                Keys.onEnterPressed: rail.selected(index)
                Keys.onSpacePressed: rail.selected(index)

                Rectangle {
                    objectName: "railPill"
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 4
                    width: 56
                    height: 32
                    radius: 16
                    color: navItem.current ? AppColors.primaryLight
                           : mouse.containsMouse ? AppColors.surfaceMuted : "transparent"
                }
                Column {
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 8
                    spacing: 6

                    AppIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: navItem.modelData.icon
                        size: 24
                        color: navItem.tint
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: navItem.modelData.label
                        color: navItem.tint
                        font.pixelSize: 12
                        font.weight: navItem.current ? Font.Bold : Font.Normal
                    }
                }
                FocusRing {
                    target: navItem
                    radius: 12
                }

                MouseArea {
                    id: mouse
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: rail.selected(navItem.index)
                }
            }
        }
    }
}
