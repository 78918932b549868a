import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Chat

// The "AI 助手" tab: the conversation with 阿汀. The ChatController builds the tab's one
// ChatProvider when the screen is first built and keeps it for as long as the shell lives; the
// screen shows its visible messages newest-at-the-bottom, the typing dots while an answer is
// being worked on, starter questions on an empty conversation, the input bar, and a short notice
// when a tool recorded a drink, set a reminder or remembered something.
Rectangle {
    id: screen

    required property UserProvider userProvider
    // This page's own, built with it by the app.
    required property ChatController chatController
    readonly property ChatController controller: chatController
    readonly property alias input: inputField

    objectName: "chatScreen"
    color: AppColors.background

    // Its set-up may have ended while the page was being built.
    Component.onCompleted: if (chatController.ready) scrollToNewest()
    Connections {
        target: screen.chatController
        function onToolNotice(text) { screen.showNotice(text); }
        function onActionFailed(message) { AppToast.error(screen, message); }
        function onReadyChanged() { screen.scrollToNewest(); }
    }

    Connections {
        target: screen.chatController.messages
        function onRowsInserted() { screen.scrollToNewest(); }
        function onDataChanged() { screen.scrollToNewest(); }
        function onModelReset() { screen.scrollToNewest(); }
    }
    Connections {
        target: screen.chatController
        function onChanged() {
            screen.scrollToNewest();
            screen.announceFinishedAnswer();
        }
    }

    // A finished answer is announced once, as an alert with its text (the bubble is read as it
    // stands; while the answer streams it says nothing).
    property bool _wasGenerating: false
    function announceFinishedAnswer() {
        const was = _wasGenerating;
        _wasGenerating = screen.chatController.generating;
        if (!was || screen.chatController.generating)
            return;
        const newest = list.itemAtIndex(0);
        if (!newest || newest.isUser || newest.content === "")
            return;
        answerAlert.text = "阿汀：" + newest.content.replace(/[*_`#>]+/g, "");
        answerAlert.visible = true;
        answerAlertTimer.restart();
    }
    Item {
        id: answerAlert
        objectName: "answerAlert"
        property string text
        width: 1
        height: 1
        visible: false
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
        Timer {
            id: answerAlertTimer
            interval: 4000
            onTriggered: answerAlert.visible = false
        }
    }

    // Sends the text (from the button, the Enter key or a chip); the field is cleared once the
    // controller has taken it.
    function send(text) {
        if (screen.chatController.send(text) && text === inputField.text)
            inputField.clear();
    }

    function sendInput() {
        if (screen.chatController.canSend)
            send(inputField.text);
    }

    // Asks before the whole conversation goes; only an explicit confirm clears it. Works at any
    // time, also while an answer is being generated.
    function confirmClear() {
        return AppDialogs.showAppConfirmDialog(screen, "清空对话", "确定要清空所有对话记录吗？", "清空",
                                               { isDestructive: true })
            .then(ok => {
                if (ok === true && screen)
                    screen.chatController.clearHistory();
                return ok;
            });
    }

    // The back arrow: files a summary when one is due, then returns to the home tab of the shell
    // it is in (or, shown as a pushed page of its own, closes that page).
    function goBack() {
        screen.chatController.leave();
        if (!AppNavigator.showTab(screen, "HomeScreen") && StackView.view)
            AppNavigator.pop(screen);
    }

    // "前往设置 →": the settings tab, scrolled to its AI service card.
    function openSettings() {
        const settings = AppNavigator.showTab(screen, "SettingsScreen");
        if (settings && typeof settings.showAiCard === "function")
            settings.showAiCard();
    }

    function showNotice(text) {
        notice.text = text;
        notice.opacity = 1;
        noticeTimer.restart();
    }

    // After the next frame, when the list is on screen: glide to its start (the newest message).
    function scrollToNewest() {
        Qt.callLater(() => {
            if (!screen || !list.visible || list.count === 0)
                return;
            const from = list.contentY;
            list.positionViewAtBeginning();
            const to = list.contentY;
            if (Math.abs(to - from) < 0.5)
                return;
            list.contentY = from;
            scroll.from = from;
            scroll.to = to;
            scroll.restart();
        });
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // App bar: back arrow, mascot and title, the bin.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 56
            color: AppColors.surface

            RowLayout {
                anchors.fill: parent
                // In line with the conversation's centred column in a wide window.
                anchors.leftMargin: AppTheme.columnX(parent.width) - 8
                anchors.rightMargin: AppTheme.columnX(parent.width) - 8
                spacing: 8

                ToolButton {
                    objectName: "backButton"
                    Accessible.name: "返回"
                    implicitWidth: 44
                    implicitHeight: 44
                    contentItem: Item {
                        AppIcon { anchors.centerIn: parent; name: "back"; size: 22; color: AppColors.textPrimary }
                    }
                    onClicked: screen.goBack()
                }
                MascotAvatar {
                    size: 28
                }
                Text {
                    objectName: "titleText"
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    Layout.fillWidth: true
                    text: "AI 健康助手"
                    color: AppColors.textPrimary
                    font.pixelSize: 17
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                }
                ToolButton {
                    objectName: "clearButton"
                    Accessible.name: "清空对话"
                    implicitWidth: 44
                    implicitHeight: 44
                    ToolTip.text: "清空对话"
                    ToolTip.visible: hovered
                    ToolTip.delay: 500
                    contentItem: Item {
                        AppIcon { anchors.centerIn: parent; name: "delete"; size: 22; color: AppColors.textSecondary }
                    }
                    onClicked: screen.confirmClear()
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                objectName: "loadingSpinner"
                anchors.centerIn: parent
                visible: !screen.chatController.ready
                running: OnScreen.shown
            }

            ListView {
                id: list
                objectName: "messageList"
                anchors.fill: parent
                visible: screen.chatController.ready
                clip: true
                // Laid out from the bottom up: row 0, the newest message, sits at the bottom.
                verticalLayoutDirection: ListView.BottomToTop
                topMargin: 12
                // Room below the newest bubble while a tool notice floats there, so it covers none.
                bottomMargin: notice.visible ? notice.height + 28 : 12
                model: screen.chatController.messages
                header: screen.chatController.showTyping ? typingComponent : null
                ScrollBar.vertical: AppScrollBar {}

                delegate: ChatBubble {
                    objectName: "chatBubble"
                    x: AppTheme.columnX(list.width)
                    width: AppTheme.columnWidth(list.width)
                    maxBubbleWidth: Math.min(list.width, AppTheme.contentMaxWidth) * 0.75
                    onOpenSettings: screen.openSettings()
                }

                NumberAnimation {
                    id: scroll
                    target: list
                    property: "contentY"
                    duration: 200
                    easing.type: Easing.OutCubic
                }
            }

            Component {
                id: typingComponent
                Item {
                    width: list.width
                    height: typing.implicitHeight
                    TypingIndicator {
                        id: typing
                        x: AppTheme.columnX(list.width)
                    }
                }
            }

            // Tool notices float near the bottom of the conversation.
            Rectangle {
                id: notice
                objectName: "toolNotice"
                property alias text: noticeText.text
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 16
                width: Math.min(noticeText.implicitWidth + 32, parent.width - 48)
                height: noticeText.implicitHeight + 20
                radius: 12
                color: AppColors.withAlpha(AppColors.primary, 0.9)
                opacity: 0
                visible: opacity > 0

                Text {
                    id: noticeText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    anchors.centerIn: parent
                    width: Math.min(implicitWidth, notice.parent.width - 80)
                    wrapMode: Text.Wrap
                    color: "#FFFFFF"
                    font.pixelSize: 14
                }

                Timer {
                    id: noticeTimer
                    interval: 2000
                    onTriggered: notice.opacity = 0
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            visible: chips.visible
            color: AppColors.divider
        }
        SuggestionChips {
            id: chips
            Layout.fillWidth: true
            Layout.maximumWidth: AppTheme.contentMaxWidth
            Layout.alignment: Qt.AlignHCenter
            visible: screen.chatController.ready && screen.chatController.showSuggestions
            onChosen: text => screen.send(text)
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: AppColors.divider
        }

        // Input bar: the field (1 to 4 lines) and the round send button.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: bar.implicitHeight + 10 + 10
            color: AppColors.surface

            RowLayout {
                id: bar
                objectName: "contentColumn"
                x: AppTheme.columnX(parent.width)
                width: AppTheme.columnWidth(parent.width)
                anchors.top: parent.top
                anchors.topMargin: 10
                spacing: 8

                Rectangle {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    implicitHeight: Math.min(Math.max(inputField.implicitHeight, 40), 4 * 20 + 20)
                    radius: 20
                    color: AppColors.background
                    border.width: 1
                    border.color: AppColors.divider

                    ScrollView {
                        id: inputScroll
                        anchors.fill: parent
                        anchors.leftMargin: 6
                        anchors.rightMargin: 6

                        TextArea {
                            id: inputField
                            objectName: "inputField"
                            Accessible.name: "输入消息"
                            enabled: screen.chatController.canSend
                            placeholderText: screen.chatController.generating ? "阿汀正在思考..." : "输入消息..."
                            placeholderTextColor: AppColors.textHint
                            color: AppColors.textPrimary
                            font.pixelSize: 14
                            wrapMode: TextEdit.Wrap
                            topPadding: 10
                            bottomPadding: 10
                            leftPadding: 10
                            rightPadding: 10
                            background: null
                            // Enter sends; Shift+Enter starts a new line.
                            Keys.onReturnPressed: event => {
                                if (event.modifiers & Qt.ShiftModifier) {
                                    event.accepted = false;
                                    return;
                                }
                                screen.sendInput();
                            }
                            Keys.onEnterPressed: event => screen.sendInput()
                        }
                    }
                }

                Rectangle {
                    id: sendButton
                    objectName: "sendButton"
                    Layout.alignment: Qt.AlignBottom
                    implicitWidth: 40
                    implicitHeight: 40
                    radius: 20
                    color: screen.chatController.canSend ? AppColors.primary : "#B0BEC5"

                    AppIcon {
                        anchors.centerIn: parent
                        anchors.horizontalCenterOffset: 1
                        name: "send"
                        size: 20
                        color: "#FFFFFF"
                    }
                    TapArea {
                        radius: 20
                        cursorShape: screen.chatController.canSend ? Qt.PointingHandCursor : Qt.ArrowCursor
                        Accessible.name: "发送"
                        onClicked: screen.sendInput()
                    }
                }
            }
        }
    }
}
