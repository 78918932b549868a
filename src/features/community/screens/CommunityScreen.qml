import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Community

// The community tab: the care contacts with a nudge each and a group send, then the streak of the
// week and the drinking challenges. The contacts and challenges are loaded afresh each time the
// page is built; until both are there only a spinner shows.
Item {
    id: screen

    // What its controllers and the add-contact page work on, given by the shell.
    required property UserProvider userProvider
    required property BackendApiService backendApi
    required property BackgroundTasks tasks
    // This page's own, built with it on the app's providers.
    required property CommunityController communityController
    readonly property int maxContentWidth: AppTheme.contentMaxWidth

    // The group send's state lives only as long as the page.
    property var selectedIds: []
    property bool sendPanelShown: false

    objectName: "communityScreen"

    Component.onCompleted: communityController.load()
    Connections {
        target: screen.communityController
        function onCareSent() { AppToast.success(screen, "关怀已发送"); }
        function onContactAdded() { AppToast.success(screen, "添加成功"); }
        function onContactAddFailed(message) { AppToast.error(screen, message); }
        function onContactRemoved() { AppToast.success(screen, "已删除联系人"); }
        function onContactRemoveFailed(message) { AppToast.error(screen, message); }
        function onInviteAccepted() { AppToast.success(screen, "已加入"); }
        function onInviteFailed(message) { AppToast.error(screen, message); }
        function onGroupSent() {
            screen.selectedIds = [];
            screen.sendPanelShown = false;
            AppToast.success(screen, "已发送提醒");
        }
    }

    function confirmRemove(contact) {
        AppDialogs.showAppConfirmDialog(screen, "删除联系人", "删除后，你和" + contact.name
                                        + "将不再看到对方的饮水情况。确定删除吗？", "删除", { isDestructive: true }).then(ok => {
            if (ok === true && screen)
                screen.communityController.removeContact(contact.id);
        });
    }

    // The contacts' figures of today are read again when the tab comes into view, when the window
    // is activated, and once a minute while the tab is shown; never while it is hidden.
    readonly property bool onScreen: OnScreen.shown
    onOnScreenChanged: if (onScreen) screen.communityController.refresh()
    Connections {
        target: screen.Window.window
        function onActiveChanged() {
            if (screen.Window.window.active && screen.onScreen)
                screen.communityController.refresh();
        }
    }
    Timer {
        objectName: "contactRefreshTimer"
        interval: 60 * 1000
        repeat: true
        running: screen.onScreen && screen.communityController.loaded
        onTriggered: screen.communityController.refresh()
    }

    function toggleSelected(id) {
        const ids = selectedIds.slice();
        const at = ids.indexOf(id);
        if (at >= 0)
            ids.splice(at, 1);
        else
            ids.push(id);
        selectedIds = ids;
    }

    // Pushes the add-contact page; a contact it hands back is stored and the list follows.
    function openAddContact() {
        const page = AppNavigator.push(screen, addContactComponent, { backendApi: screen.backendApi, tasks: screen.tasks });
        if (page)
            page.contactAdded.connect(contact => {
                if (screen)
                    screen.communityController.addContact(contact);
            });
        return page;
    }

    function sendToSelection() {
        const outcome = screen.communityController.sendToSelected(messageField.text, selectedIds);
        if (outcome === "noRecipients")
            AppToast.info(screen, "请先选择要提醒的人");
    }

    Component {
        id: addContactComponent
        AddContactScreen {}
    }

    Rectangle {
        anchors.fill: parent
        color: AppColors.background
    }

    BusyIndicator {
        objectName: "loadingSpinner"
        anchors.centerIn: parent
        visible: !screen.communityController.loaded
        running: OnScreen.shown
    }

    AppScrollColumn {
        id: flick
        objectName: "communityScroll"
        anchors.fill: parent
        visible: screen.communityController.loaded
        clip: false
        // Draggable even when the content is shorter than the page.
        boundsBehavior: Flickable.DragOverBounds
        flickableDirection: Flickable.VerticalFlick
        interactive: true
        AppText {
            text: "社区"
            textStyle: AppTheme.headlineLarge
            Layout.bottomMargin: 16
        }

        // An own server that makes accounts by invitation only: the code the admin gave goes here.
        GlassCard {
            objectName: "inviteCard"
            Layout.fillWidth: true
            Layout.bottomMargin: 16
            visible: screen.communityController.invitePrompt !== ""

            ColumnLayout {
                spacing: 10
                AppText {
                    objectName: "invitePrompt"
                    Layout.fillWidth: true
                    text: screen.communityController.invitePrompt
                    textStyle: AppTheme.bodyMedium
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    TextField {
                        id: inviteField
                        objectName: "inviteField"
                        Layout.fillWidth: true
                        maximumLength: 20
                        placeholderText: "邀请码"
                        Accessible.name: "邀请码"
                        inputMethodHints: Qt.ImhNoPredictiveText
                        font.pixelSize: 16
                        onAccepted: screen.communityController.joinWithInvite(text)
                    }
                    AppButton {
                        objectName: "inviteButton"
                        text: "加入"
                        enabled: inviteField.text.trim() !== ""
                        onClicked: screen.communityController.joinWithInvite(inviteField.text)
                    }
                }
            }
        }

        // Care section.
        GlassCard {
            objectName: "careSection"
            Layout.fillWidth: true

            ColumnLayout {
                spacing: 12

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    AppIcon { name: "bell"; color: AppColors.care; size: 22 }
                    AppText {
                        Layout.fillWidth: true
                        text: "关怀提醒"
                        textStyle: AppTheme.titleLarge
                    }
                    Rectangle {
                        objectName: "sendPanelToggle"
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Button
                        Accessible.name: toggleText.text
                        Accessible.onPressAction: screen.sendPanelShown = !screen.sendPanelShown
                        Keys.onReturnPressed: screen.sendPanelShown = !screen.sendPanelShown
                        Keys.onSpacePressed: screen.sendPanelShown = !screen.sendPanelShown
                        FocusRing { radius: 17 }
                        implicitWidth: toggleText.implicitWidth + 24
                        implicitHeight: 28
                        radius: 14
                        color: screen.sendPanelShown ? AppColors.primary : AppColors.primaryLight
                        Text {
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                            id: toggleText
                            anchors.centerIn: parent
                            text: screen.sendPanelShown ? "收起" : "群发提醒"
                            font.pixelSize: 12
                            font.weight: Font.Bold
                            color: screen.sendPanelShown ? "#FFFFFF" : AppColors.primaryDark
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: screen.sendPanelShown = !screen.sendPanelShown
                        }
                    }
                }

                Repeater {
                    id: contactCards
                    model: screen.communityController.contactModel
                    // The card takes its contact from the row's `contact` role.
                    delegate: CareContactCard {
                        id: contactCard
                        Layout.fillWidth: true
                        controller: screen.communityController
                        onRemind: screen.communityController.remindContact(contactCard.contact.id)
                        onRemoveRequested: screen.confirmRemove(contactCard.contact)
                    }
                }

                // Nudges others sent through an own server, newest first.
                Column {
                    objectName: "receivedNudges"
                    Layout.fillWidth: true
                    visible: screen.communityController.receivedNudges.length > 0
                    spacing: 4
                    AppText {
                        text: "收到的提醒"
                        textStyle: AppTheme.titleMedium
                    }
                    Repeater {
                        model: screen.communityController.receivedNudges
                        delegate: AppText {
                            required property var modelData
                            width: parent ? parent.width : 0
                            text: modelData.from + " · " + modelData.time + "  " + modelData.message
                            textStyle: AppTheme.bodySmall
                            elide: Text.ElideRight
                            wrapMode: Text.NoWrap
                        }
                    }
                }

                AppText {
                    objectName: "noContactsHint"
                    visible: contactCards.count === 0
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: "暂无联系人，点击下方按钮，可通过好友短码添加"
                    textStyle: AppTheme.bodyMedium
                }

                Button {
                    objectName: "addContactButton"
                    Accessible.name: "添加联系人"
                    Layout.fillWidth: true
                    flat: true
                    font.capitalization: Font.MixedCase
                    contentItem: Item {
                        implicitHeight: 20
                        Row {
                            anchors.centerIn: parent
                            spacing: 6
                            AppIcon {
                                name: "plus"
                                color: AppColors.primary
                                size: 18
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                text: "添加联系人"
                                color: AppColors.primary
                                font.pixelSize: 14
                                font.weight: Font.Bold
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                    }
                    background: Rectangle {
                        implicitHeight: 44
                        radius: 12
                        color: "transparent"
                        border.width: 1
                        border.color: AppColors.primary
                    }
                    onClicked: screen.openAddContact()
                }
            }
        }

        // Send panel.
        GlassCard {
            objectName: "sendPanel"
            visible: screen.sendPanelShown
            Layout.fillWidth: true

            ColumnLayout {
                spacing: 12

                AppText {
                    text: "选择提醒对象"
                    textStyle: AppTheme.titleMedium
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: screen.communityController.contactModel
                        delegate: Rectangle {
                            id: chip
                            required property string contactId
                            required property string avatarEmoji
                            required property string name
                            readonly property bool selected: screen.selectedIds.indexOf(contactId) >= 0
                            objectName: "chip_" + contactId
                            width: chipText.implicitWidth + 24
                            height: 32
                            radius: 16
                            color: selected ? AppColors.primaryLight : AppColors.surfaceMuted
                            // The people to send to: check boxes with their state.
                            activeFocusOnTab: true
                            Accessible.role: Accessible.CheckBox
                            Accessible.name: chipText.text
                            Accessible.checkable: true
                            Accessible.checked: chip.selected
                            Accessible.onToggleAction: screen.toggleSelected(chip.contactId)
                            Accessible.onPressAction: screen.toggleSelected(chip.contactId)
                            Keys.onSpacePressed: screen.toggleSelected(chip.contactId)
                            Keys.onReturnPressed: screen.toggleSelected(chip.contactId)
                            FocusRing { radius: parent.radius + 3 }
                            border.width: selected ? 1 : 0
                            border.color: AppColors.primary
                            Text {
                                Accessible.role: Accessible.StaticText
                                Accessible.name: text
                                id: chipText
                                anchors.centerIn: parent
                                text: chip.avatarEmoji + " " + chip.name + (chip.selected ? " ✓" : "")
                                font.pixelSize: 13
                                color: chip.selected ? AppColors.primaryDark : AppColors.textSecondary
                            }
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: screen.toggleSelected(chip.contactId)
                            }
                        }
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    TextArea {
                        id: messageField
                        objectName: "messageField"
                        Layout.fillWidth: true
                        Layout.maximumHeight: 2 * font.pixelSize * 1.5 + topPadding + bottomPadding
                        text: "记得多喝水哦 💧"
                        placeholderText: "输入提醒内容…"
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: 14
                        // At most 60 characters.
                        onTextChanged: {
                            if (length > 60)
                                remove(60, length);
                        }
                    }
                    AppText {
                        Layout.alignment: Qt.AlignRight
                        text: messageField.length + "/60"
                        textStyle: AppTheme.bodySmall
                    }
                }
                AppButton {
                    objectName: "sendButton"
                    Layout.fillWidth: true
                    text: screen.communityController.sending ? "发送中…" : "发送提醒"
                    enabled: !screen.communityController.sending
                    onClicked: screen.sendToSelection()
                }
            }
        }

        // Challenge section.
        RowLayout {
            Layout.topMargin: 8
            Layout.bottomMargin: 12
            spacing: 8
            AppIcon { name: "trophy"; color: AppColors.warning; size: 22 }
            AppText {
                text: "多喝水挑战"
                textStyle: AppTheme.titleLarge
            }
        }
        GlassCard {
            Layout.fillWidth: true
            StreakDisplay {
                objectName: "streakDisplay"
                streakDays: screen.communityController.streakDays
                todayDone: screen.communityController.todayDone
                weekDays: screen.communityController.weekDays
            }
        }

        AppText {
            visible: screen.communityController.joinedChallenges.length > 0
            text: "进行中"
            textStyle: AppTheme.titleMedium
            Layout.bottomMargin: 10
        }
        Repeater {
            model: screen.communityController.joinedChallenges
            delegate: ChallengeCard {
                required property var modelData
                Layout.fillWidth: true
                Layout.bottomMargin: 12
                challenge: modelData
            }
        }

        AppText {
            visible: screen.communityController.discoverChallenges.length > 0
            text: "发现挑战"
            textStyle: AppTheme.titleMedium
            Layout.topMargin: 4
            Layout.bottomMargin: 10
        }
        Repeater {
            model: screen.communityController.discoverChallenges
            delegate: ChallengeCard {
                required property var modelData
                Layout.fillWidth: true
                Layout.bottomMargin: 12
                challenge: modelData
                canJoin: true
                onJoin: screen.communityController.joinChallenge(modelData.id)
            }
        }
    }
}
