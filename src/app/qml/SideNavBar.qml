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
                activeFocusOnTab: true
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
