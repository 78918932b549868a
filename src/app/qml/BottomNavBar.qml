import QtQuick
import Tidelo.Common

// The shell's bottom navigation: white with a soft shadow above, one item per tab (icon over
// label), the selected one in the accent and the others in the hint colour. Tapping an item, or
// Enter/Space on one reached with Tab, only reports its index.
Rectangle {
    id: bar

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

    implicitHeight: 56
    color: AppColors.surface

    // Elevation 8 shadow, cast upwards onto the page.
    Rectangle {
        anchors.bottom: parent.top
        width: parent.width
        height: 8
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#00000000" }
            GradientStop { position: 1.0; color: "#14000000" }
        }
    }

    Row {
        anchors.fill: parent

        Repeater {
            id: tabs
            model: bar.items

            delegate: Item {
                id: navItem
                required property var modelData
                required property int index
                readonly property bool current: index === bar.currentIndex
                readonly property color tint: current ? AppColors.primary : AppColors.textHint

                objectName: "navItem" + index
                width: bar.width / Math.max(1, bar.items.length)
                height: bar.height
                activeFocusOnTab: current
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData.label
                Accessible.selectable: true
                Accessible.selected: current
                Accessible.onPressAction: bar.selected(index)
                // A tab given the focus (by a screen reader) is the tab shown, as with the arrows.
                onActiveFocusChanged: if (activeFocus && !current) bar.selected(index)
                Keys.onLeftPressed: bar.step(index, -1)
                Keys.onUpPressed: bar.step(index, -1)
                Keys.onRightPressed: bar.step(index, 1)
                Keys.onDownPressed: bar.step(index, 1)
                Keys.onReturnPressed: bar.selected(index)
                Keys.onEnterPressed: bar.selected(index)
                Keys.onSpacePressed: bar.selected(index)

                Column {
                    anchors.centerIn: parent
                    spacing: 2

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
                        font.pixelSize: navItem.current ? 14 : 12
                    }
                }

                FocusRing {
                    anchors.margins: 2
                    radius: 12
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: bar.selected(navItem.index)
                }
            }
        }
    }
}
