import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Community

// "添加关怀的人": someone's friend code, the relationship, an optional remark name and an avatar.
// "添加" looks the code up and registers the contact on the backend, then closes the page and
// hands the contact back (`contactAdded`); leaving it otherwise (back arrow, Escape, Alt+Left,
// the mouse's back button) hands back nothing. "我的短码" shows the user's own friend code.
Rectangle {
    id: screen

    // What its controller and the friend-code sheet work on, given by the community tab.
    required property BackendApiService backendApi
    required property BackgroundTasks tasks
    readonly property alias controller: adder
    readonly property alias codeField: codeField
    readonly property alias remarkField: remarkField

    property string relationship: "friend"
    property string avatar: "😊"
    readonly property var relationshipChoices: [
        { value: "family", label: "家人" },
        { value: "friend", label: "朋友" }
    ]
    readonly property var avatarChoices: ["😊", "👩", "👨", "🧡", "👧", "👦", "🧓", "👴"]
    readonly property int maxContentWidth: AppTheme.contentMaxWidth

    // Set once the page is being left: an answer that arrives during the closing animation is
    // neither shown nor handed back.
    property bool _left: false

    signal contactAdded(var contact)

    function save() {
        adder.save(codeField.text, remarkField.text, relationship, avatar);
    }

    function showMyFriendCodeSheet() {
        // The sheet signs in when there was no session; the notice follows once it closes.
        return AppDialogs.showAppModalSheet(screen, friendCodeSheet, { backendApi: screen.backendApi, tasks: screen.tasks })
            .then(() => {
                if (screen)
                    adder.refreshSession();
            });
    }

    function close() {
        if (_left)
            return;
        _left = true;
        if (StackView.view) {
            StackView.view.pop();
            return;
        }
        screen.destroy();
    }

    objectName: "addContactScreen"
    color: AppColors.background

    StackView.onDeactivating: _left = true

    Component {
        id: friendCodeSheet
        MyFriendCodeSheet {}
    }

    AddContactController {
        id: adder
        backendApi: screen.backendApi
        tasks: screen.tasks
        onAdded: contact => {
            if (screen._left)
                return;
            screen.contactAdded(contact);
            screen.close();
        }
        onFailed: message => {
            if (!screen._left)
                AppToast.error(screen, message);
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        AppBackHeader {
            Layout.fillWidth: true
            title: "添加关怀的人"
            onBack: screen.close()
            actions: AppTextButton {
                objectName: "myCodeButton"
                text: "我的短码"
                onClicked: screen.showMyFriendCodeSheet()
            }
        }

        Flickable {
            id: list
            objectName: "addContactList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: form.implicitHeight + 40
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: AppScrollBar {}

            ColumnLayout {
                id: form
                x: Math.max(20, (list.width - screen.maxContentWidth) / 2 + 20)
                y: 20
                width: Math.min(list.width, screen.maxContentWidth) - 40
                spacing: 0

                // Friend codes live on the server: without a session say so before anyone types.
                Rectangle {
                    objectName: "offlineNotice"
                    visible: !adder.signedIn
                    Layout.fillWidth: true
                    Layout.bottomMargin: 20
                    implicitHeight: noticeColumn.implicitHeight + 24
                    radius: 12
                    color: "#FFF8E1"
                    border.width: 1
                    border.color: AppColors.withAlpha(AppColors.warning, 0.35)

                    ColumnLayout {
                        id: noticeColumn
                        x: 14
                        y: 12
                        width: parent.width - 28
                        spacing: 4
                        AppText {
                            Layout.fillWidth: true
                            textStyle: AppTheme.bodyLarge
                            font.weight: Font.DemiBold
                            text: "⚠ 尚未连接润汀记服务器"
                        }
                        AppText {
                            objectName: "offlineNoticeText"
                            Layout.fillWidth: true
                            textStyle: AppTheme.bodyMedium
                            text: "好友短码和联系人保存在服务器上，添加前需要登录。点「添加」或「我的短码」时会先尝试连接。"
                        }
                    }
                }

                AppText {
                    textStyle: AppTheme.titleMedium
                    text: "好友短码"
                }
                TextField {
                    id: codeField
                    objectName: "codeField"
                    Accessible.name: "好友短码"
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    maximumLength: 12
                    placeholderText: "输入好友短码（例如 AB3K9Q）"
                    inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText
                    font.pixelSize: 16
                    // Codes are capital letters and digits: letters turn upper-case as typed.
                    onTextEdited: {
                        const upper = text.toUpperCase();
                        if (upper !== text) {
                            const at = cursorPosition;
                            text = upper;
                            cursorPosition = Math.min(at, length);
                        }
                    }
                    onAccepted: screen.save()
                }

                AppText {
                    Layout.topMargin: 20
                    textStyle: AppTheme.titleMedium
                    text: "关系"
                }
                Row {
                    Layout.topMargin: 10
                    spacing: 10
                    Repeater {
                        model: screen.relationshipChoices
                        delegate: Rectangle {
                            id: chip
                            required property var modelData
                            readonly property bool selected: screen.relationship === modelData.value
                            objectName: "relationship_" + modelData.value
                            implicitWidth: chipLabel.implicitWidth + 32
                            implicitHeight: 36
                            radius: 18
                            color: selected ? AppColors.withAlpha(AppColors.care, 0.15) : AppColors.surfaceMuted
                            border.width: selected ? 1 : 0
                            border.color: AppColors.care
                            Behavior on color { ColorAnimation { duration: 150 } }
                            AppText {
                                id: chipLabel
                                anchors.centerIn: parent
                                text: (chip.selected ? "✓ " : "") + chip.modelData.label
                                font.pixelSize: 14
                                font.weight: chip.selected ? Font.DemiBold : Font.Normal
                                color: chip.selected ? "#E64A6A" : AppColors.textSecondary
                            }
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: screen.relationship = chip.modelData.value
                            }
                        }
                    }
                }

                AppText {
                    Layout.topMargin: 20
                    textStyle: AppTheme.titleMedium
                    text: "昵称备注（可选）"
                }
                TextField {
                    id: remarkField
                    objectName: "remarkField"
                    Accessible.name: "昵称备注（可选）"
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    placeholderText: "不填则使用对方昵称或默认「水友」"
                    font.pixelSize: 16
                    onAccepted: screen.save()
                }

                AppText {
                    Layout.topMargin: 20
                    textStyle: AppTheme.titleMedium
                    text: "选择头像"
                }
                Flow {
                    Layout.fillWidth: true
                    Layout.topMargin: 10
                    spacing: 10
                    Repeater {
                        model: screen.avatarChoices
                        delegate: Rectangle {
                            id: tile
                            required property string modelData
                            required property int index
                            readonly property bool selected: screen.avatar === modelData
                            objectName: "avatar_" + index
                            // Eight in a row on the window's default width.
                            width: 46
                            height: 46
                            radius: 23
                            color: selected ? AppColors.withAlpha(AppColors.care, 0.18) : "#F5F5F5"
                            border.width: selected ? 2 : 0
                            border.color: AppColors.care
                            Behavior on color { ColorAnimation { duration: 150 } }
                            Text {
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                anchors.centerIn: parent
                                text: tile.modelData
                                font.pixelSize: 22
                            }
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: screen.avatar = tile.modelData
                            }
                        }
                    }
                }

                AppButton {
                    objectName: "addButton"
                    Layout.fillWidth: true
                    Layout.topMargin: 28
                    text: adder.saving ? "添加中…" : "添加"
                    enabled: !adder.saving
                    onClicked: screen.save()
                }
            }
        }
    }

    PageBackHandler {
        anchors.fill: parent
        onBack: screen.close()
    }
}
