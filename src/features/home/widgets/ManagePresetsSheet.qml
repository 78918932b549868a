import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Home

// The cup manager: "恢复默认" restores the three default cups, a tap on a row edits it, a long
// press or a swipe from the end towards the start deletes it (never the last cup), a right click
// offers 编辑 / 删除, "添加新杯子" adds one. From the keyboard the list has the focus when the
// sheet opens: the arrows pick a cup (outlined), Enter edits it, Delete removes it. The list is
// the UserProvider's cup model, so the sheet stays open and current.
ColumnLayout {
    id: root
    // The sheet's name to a screen reader.
    readonly property string sheetTitle: "管理我的水杯"

    required property UserProvider userProvider
    required property HomeController controller
    property var sheet: null

    objectName: "managePresetsSheet"
    spacing: 0

    readonly property Component _editDialog: Component { PresetEditDialog {} }
    readonly property alias list: list

    Component.onCompleted: list.forceActiveFocus()

    // Opens the edit dialog for the cup at `index`, or for a new cup with −1.
    function openEditor(index) {
        const presets = root.userProvider.drinkPresets;
        const dialog = _editDialog.createObject(AppDialogs.overlayOf(root), {
            controller: root.controller,
            editIndex: index,
            preset: index >= 0 ? presets[index] : null
        });
        dialog.finished.connect(() => dialog.destroy());
        dialog.open();
        return dialog;
    }

    // Deletes the cup at `index` unless it is the last one; true when it went.
    function removeAt(index) {
        if (root.controller.removePreset(index))
            return true;
        Snacks.show(root, "至少保留一个杯子");
        return false;
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: 4
        Layout.rightMargin: 4
        spacing: 8

        AppText {
            Layout.fillWidth: true
            textStyle: AppTheme.titleLarge
            text: "🛠 管理我的水杯"
        }
        AppTextButton {
            objectName: "resetButton"
            text: "恢复默认"
            onClicked: root.controller.resetPresets()
        }
    }

    AppText {
        Layout.fillWidth: true
        Layout.leftMargin: 4
        Layout.rightMargin: 4
        textStyle: AppTheme.bodyMedium
        text: "长按可删除，点击可编辑"
    }

    ListView {
        id: list
        objectName: "presetList"
        Layout.fillWidth: true
        Layout.leftMargin: 4
        Layout.rightMargin: 4
        Layout.topMargin: 12
        Layout.preferredHeight: Math.min(contentHeight, (root.Window.window ? root.Window.window.height : 800) * 0.45)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        model: root.userProvider.presetModel
        activeFocusOnTab: true
        keyNavigationEnabled: true
        highlightFollowsCurrentItem: false
        Keys.onDeletePressed: root.removeAt(currentIndex)
        Keys.onReturnPressed: if (currentIndex >= 0) root.openEditor(currentIndex)
        Keys.onEnterPressed: if (currentIndex >= 0) root.openEditor(currentIndex)
        // After a cup goes or the list is reset: keep a cup selected, as near to the old one as there is.
        onCountChanged: currentIndex = Math.min(Math.max(currentIndex, 0), count - 1)

        // A row slides with the pointer towards the start and reveals the delete mark; let go
        // past 40 % of its width and it is removed (unless it is the last cup, which springs
        // back), otherwise it springs back. A tap edits the cup.
        delegate: Item {
            id: row
            required property string icon
            required property string name
            required property int ml
            required property int index

            objectName: "presetRow" + index
            width: ListView.view.width
            height: 60
            clip: true

            function settle() {
                if (content.x > -row.width * 0.4) {
                    back.start();
                } else if (root.userProvider.presetModel.count > 1) {
                    away.start();
                } else {
                    root.removeAt(row.index);  // refused, with its message
                    back.start();
                }
            }

            Rectangle {
                objectName: "deleteBackground"
                anchors.fill: parent
                visible: content.x < 0
                color: "#FFEBEE"
                GlyphIcon {
                    anchors.right: parent.right
                    anchors.rightMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    name: "delete"
                    size: 22
                    color: AppColors.error
                }
            }

            Rectangle {
                id: content
                objectName: "rowContent"
                width: parent.width
                height: parent.height
                color: tap.pressed ? AppColors.surfaceMuted
                       : hover.hovered ? Qt.lighter(AppColors.surfaceMuted, 1.02) : AppColors.surface

                Rectangle {
                    visible: row.index > 0
                    width: parent.width
                    height: 1
                    color: AppColors.divider
                }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 8
                    anchors.rightMargin: 8
                    spacing: 12
                    Text {
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        text: row.icon
                        font.pixelSize: 28
                    }
                    AppText {
                        Layout.fillWidth: true
                        text: row.name
                        font.weight: AppTheme.demiBold
                        elide: Text.ElideRight
                        wrapMode: Text.NoWrap
                    }
                    MonoText {
                        objectName: "presetMl"
                        text: row.ml + "ml"
                        font.pixelSize: 14
                    }
                }

                // The cup picked with the keyboard.
                Rectangle {
                    objectName: "selectionMark"
                    anchors.fill: parent
                    anchors.margins: 2
                    visible: list.activeFocus && row.ListView.isCurrentItem
                    radius: 10
                    color: "transparent"
                    border.width: 2
                    border.color: AppColors.primaryDark
                }

                HoverHandler {
                    id: hover
                    cursorShape: Qt.PointingHandCursor
                }
                TapHandler {
                    id: tap
                    // Set by a long press, so letting go after it edits nothing.
                    property bool held: false
                    onPressedChanged: if (pressed) held = false
                    onTapped: {
                        if (held)
                            return;
                        list.currentIndex = row.index;
                        root.openEditor(row.index);
                    }
                    // As the hint says: a long press deletes (never the last cup).
                    onLongPressed: {
                        held = true;
                        root.removeAt(row.index);
                    }
                }
                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: {
                        list.currentIndex = row.index;
                        rowMenu.popup();
                    }
                }
                Menu {
                    id: rowMenu
                    objectName: "presetMenu"
                    font: AppFonts.textFont
                    MenuItem {
                        objectName: "presetMenuEdit"
                        // Never checkable: no check mark (whose image Qt 6.4 loads and never frees).
                        indicator: null
                        text: "编辑"
                        onTriggered: root.openEditor(row.index)
                    }
                    MenuItem {
                        objectName: "presetMenuDelete"
                        // Never checkable: no check mark (whose image Qt 6.4 loads and never frees).
                        indicator: null
                        text: "删除"
                        onTriggered: root.removeAt(row.index)
                    }
                }
                DragHandler {
                    id: drag
                    target: content
                    yAxis.enabled: false
                    xAxis.minimum: -row.width
                    xAxis.maximum: 0
                    onActiveChanged: {
                        if (!active)
                            row.settle();
                    }
                }
            }

            NumberAnimation {
                id: back
                target: content
                property: "x"
                to: 0
                duration: 200
                easing.type: Easing.OutCubic
            }
            NumberAnimation {
                id: away
                target: content
                property: "x"
                to: -row.width
                duration: 200
                easing.type: Easing.OutCubic
                onFinished: root.removeAt(row.index)
            }
        }
    }

    Button {
        id: addButton
        objectName: "addPresetButton"
        Layout.fillWidth: true
        Layout.leftMargin: 4
        Layout.rightMargin: 4
        Layout.topMargin: 12
        Layout.bottomMargin: 4
        flat: true
        topInset: 0
        bottomInset: 0
        topPadding: 12
        bottomPadding: 12
        onClicked: root.openEditor(-1)

        contentItem: Row {
            spacing: 6
            anchors.centerIn: parent
            GlyphIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "add"
                size: 18
                color: AppColors.primary
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                anchors.verticalCenter: parent.verticalCenter
                text: "添加新杯子"
                color: AppColors.primary
                font.pixelSize: 15
                font.weight: Font.Bold
            }
        }
        background: Rectangle {
            radius: AppTheme.buttonRadius
            color: addButton.down ? AppColors.primaryLight : "transparent"
            border.width: 1
            border.color: AppColors.primary
        }
    }
}
