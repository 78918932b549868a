import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Home

// Edits one cup (editIndex ≥ 0, `preset` given) or adds a new one (editIndex −1): twelve icons,
// the name and the capacity. An empty name or a capacity that is not a whole number above 0
// keeps the dialog open with "请填写名称和有效容量".
AppDialogScaffold {
    id: dialog

    // The HomeController that saves the cup.
    required property HomeController controller
    property int editIndex: -1
    property var preset: null

    readonly property bool editing: editIndex >= 0 && preset !== null
    readonly property var iconChoices: ["💧", "🥛", "🥤", "🍵", "☕", "🫗", "🧃", "🍶", "🥣", "🧊", "🍺", "🫖"]
    property string chosenIcon: editing ? preset.icon : "💧"

    objectName: "presetEditDialog"
    title: editing ? "编辑杯子" : "添加新杯子"

    function save() {
        if (controller.savePreset(editing ? editIndex : -1, chosenIcon, nameField.text, capacityField.text)) {
            done(true);
            return true;
        }
        Snacks.show(dialog.contentItem, "请填写名称和有效容量");
        return false;
    }

    AppText {
        textStyle: AppTheme.titleMedium
        text: "选择图标"
    }
    Flow {
        id: iconFlow
        objectName: "iconChoices"
        Layout.topMargin: 8
        spacing: 8

        Repeater {
            model: dialog.iconChoices
            delegate: Rectangle {
                required property string modelData
                required property int index
                readonly property bool chosen: modelData === dialog.chosenIcon

                objectName: "iconChoice" + index
                width: 44
                height: 44
                radius: 12
                color: chosen ? AppColors.primaryLight : AppColors.surfaceMuted
                border.width: chosen ? 2 : 0
                border.color: AppColors.primary

                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    anchors.centerIn: parent
                    text: parent.modelData
                    font.pixelSize: 22
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: dialog.chosenIcon = parent.modelData
                }
            }
        }
    }

    AppText {
        Layout.topMargin: 16
        textStyle: AppTheme.titleMedium
        text: "名称"
    }
    TextField {
        id: nameField
        objectName: "nameField"
        Accessible.name: "名称"
        placeholderText: "例如：我的保温杯"
        text: dialog.editing ? dialog.preset.name : ""
        selectByMouse: true
        focus: true
        onAccepted: dialog.save()
    }
    AppText {
        Layout.topMargin: 8
        textStyle: AppTheme.titleMedium
        text: "容量 (ml)"
    }
    TextField {
        id: capacityField
        objectName: "capacityField"
        Accessible.name: "容量 (ml)"
        placeholderText: "例如：350"
        text: dialog.editing ? String(dialog.preset.ml) : ""
        inputMethodHints: Qt.ImhDigitsOnly
        selectByMouse: true
        onAccepted: dialog.save()
    }

    actions: [
        AppTextButton {
            objectName: "cancelButton"
            text: "取消"
            textColor: AppColors.textSecondary
            onClicked: dialog.done(false)
        },
        AppButton {
            objectName: "saveButton"
            text: dialog.editing ? "保存" : "添加"
            onClicked: dialog.save()
        }
    ]
}
