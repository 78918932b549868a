import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tidelo.Common

// The quick-drink sheet: the cups as tiles, three per row. One tap on a tile selects it and
// records it at once through `selectCallback` (the home screen records, closes the sheet and replays the
// ring). The arrow keys move the selection and Enter records it; the bottom button records the
// selected cup. "管理杯子" closes this sheet with the result "manage" so the opener can show the
// cup manager. Tab also walks the chip and the tiles (a focused tile is the selected one; Enter
// or Space records it), and the pointer lightens what it is over.
ColumnLayout {
    id: root
    // The sheet's name to a screen reader.
    readonly property string sheetTitle: "快速记录饮水"

    // The cups as they were when the sheet opened: [{icon, name, ml}].
    property var presets: []
    // Called with the chosen cup and this sheet.
    property var selectCallback: null
    // The sheet around this content (handed over by AppDialogs.showAppModalSheet).
    property var sheet: null
    property int selectedIndex: -1

    readonly property var selectedPreset: selectedIndex >= 0 && selectedIndex < presets.length
                                          ? presets[selectedIndex] : null

    objectName: "quickDrinkSheet"
    spacing: 0
    focus: true

    function choose(index) {
        if (index < 0 || index >= presets.length)
            return;
        selectedIndex = index;
        if (selectCallback)
            selectCallback(presets[index], sheet);
    }

    function manage() {
        if (sheet)
            sheet.done("manage");
    }

    function _move(step) {
        if (presets.length === 0)
            return;
        selectedIndex = selectedIndex < 0 ? 0 : Math.max(0, Math.min(presets.length - 1, selectedIndex + step));
    }

    Keys.onLeftPressed: _move(-1)
    Keys.onRightPressed: _move(1)
    Keys.onUpPressed: _move(-3)
    Keys.onDownPressed: _move(3)
    Keys.onReturnPressed: choose(selectedIndex)
    Keys.onEnterPressed: choose(selectedIndex)

    Component.onCompleted: forceActiveFocus()
    // The arrows move the selection; a tile that has the keyboard's focus hands it on with it.
    onSelectedIndexChanged: {
        for (let i = 0; i < tileRepeater.count; ++i) {
            const tile = tileRepeater.itemAt(i);
            if (tile && tile.activeFocus && i !== selectedIndex && tileRepeater.itemAt(selectedIndex))
                tileRepeater.itemAt(selectedIndex).forceActiveFocus(Qt.TabFocusReason);
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 4
        Layout.rightMargin: 4
        spacing: 8

        AppText {
            Layout.fillWidth: true
            textStyle: AppTheme.titleLarge
            text: "💧 快速记录饮水"
        }
        Rectangle {
            objectName: "manageChip"
            implicitWidth: chipRow.implicitWidth + 20
            implicitHeight: 32
            radius: 16
            color: chipMouse.pressed || chipMouse.containsMouse ? Qt.darker(AppColors.primaryLight, 1.05)
                                                               : AppColors.primaryLight
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: "管理杯子"
            Accessible.onPressAction: root.manage()
            Keys.onReturnPressed: root.manage()
            Keys.onEnterPressed: root.manage()
            Keys.onSpacePressed: root.manage()

            Row {
                id: chipRow
                anchors.centerIn: parent
                spacing: 4
                GlyphIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "edit"
                    size: 14
                    color: AppColors.primaryDark
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "管理杯子"
                    color: AppColors.primaryDark
                    font.pixelSize: 13
                    font.weight: AppTheme.demiBold
                }
            }
            FocusRing { radius: 19 }
            MouseArea {
                id: chipMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.manage()
            }
        }
    }

    AppText {
        Layout.fillWidth: true
        Layout.leftMargin: 4
        Layout.rightMargin: 4
        Layout.topMargin: 4
        textStyle: AppTheme.bodyMedium
        text: "选择你的水杯，点击即可记录"
    }

    Flickable {
        id: tilesView
        Layout.fillWidth: true
        Layout.leftMargin: 4
        Layout.rightMargin: 4
        Layout.topMargin: 16
        // Long lists scroll inside the sheet; the title and the button stay in view.
        Layout.preferredHeight: Math.min(tiles.implicitHeight,
                                         Math.max(96, (root.sheet ? root.sheet.maxHeight : 480) - 200))
        contentHeight: tiles.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Flow {
            id: tiles
            width: tilesView.width
            spacing: 10

            Repeater {
                id: tileRepeater
                model: root.presets

                delegate: Item {
                    id: tile
                    required property var modelData
                    required property int index
                    readonly property bool selected: index === root.selectedIndex
                    readonly property alias box: box

                    objectName: "presetTile" + index
                    width: (tiles.width - 20) / 3
                    height: 96
                    activeFocusOnTab: true
                    // A cup is a button that records it ("喝水 250ml"), the one picked selected.
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.name + " " + modelData.ml + "ml"
                    Accessible.selectable: true
                    Accessible.selected: selected
                    Accessible.onPressAction: root.choose(index)
                    onActiveFocusChanged: if (activeFocus) root.selectedIndex = index
                    Keys.onReturnPressed: root.choose(index)
                    Keys.onEnterPressed: root.choose(index)
                    Keys.onSpacePressed: root.choose(index)

                    BoxShadow {
                        target: box
                        visible: tile.selected
                        radius: box.radius
                        offsetY: 4
                        blur: 10
                        color: AppColors.withAlpha(AppColors.primary, 0.35)
                    }
                    Rectangle {
                        id: box
                        objectName: "tileBox"
                        anchors.fill: parent
                        radius: 16
                        color: tile.selected ? AppColors.primary
                               : tileMouse.containsMouse ? Qt.darker(AppColors.primaryLight, 1.04)
                               : AppColors.primaryLight
                        border.width: tile.selected ? 2 : 1
                        border.color: tile.selected ? AppColors.primaryDark
                                      : tileMouse.containsMouse ? AppColors.primary : "#BBDEFB"
                        Behavior on color { ColorAnimation { duration: 180 } }
                        Behavior on border.color { ColorAnimation { duration: 180 } }
                    }

                    Column {
                        anchors.centerIn: parent
                        width: parent.width - 12
                        spacing: 2
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: tile.modelData.icon
                            font.pixelSize: 28
                        }
                        Text {
                            objectName: "tileName"
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            text: tile.modelData.name
                            color: tile.selected ? "#FFFFFF" : AppColors.textPrimary
                            font.pixelSize: 13
                            font.weight: AppTheme.demiBold
                        }
                        MonoText {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: tile.modelData.ml + "ml"
                            color: tile.selected ? "#FFFFFF" : AppColors.primaryDark
                            font.pixelSize: 12
                        }
                    }

                    FocusRing { radius: 19 }
                    MouseArea {
                        id: tileMouse
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.choose(tile.index)
                    }
                }
            }
        }
    }

    AppButton {
        objectName: "drinkButton"
        Layout.fillWidth: true
        Layout.leftMargin: 4
        Layout.rightMargin: 4
        Layout.topMargin: 16
        Layout.bottomMargin: 4
        enabled: root.selectedPreset !== null
        text: root.selectedPreset ? "✓ 喝了 " + root.selectedPreset.ml + "ml " + root.selectedPreset.name
                                  : "请选择水杯"
        onClicked: root.choose(root.selectedIndex)
    }
}
