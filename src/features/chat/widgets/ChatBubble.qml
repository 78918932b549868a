import QtQuick
import QtQuick.Controls.Material
import Tidelo.Common

// One message of the chat. The user's sit on the right in the accent colour as plain text; the
// assistant's sit on the left after the mascot, on white, rendered from Markdown. A streaming
// answer ends in the cursor mark; a failed one is orange, and one about the API key offers the
// way to the settings. The local time goes underneath.
Item {
    id: bubble

    // Filled from the message list's roles.
    required property string messageId
    required property bool isUser
    required property string content
    // "sending", "streaming", "done" or "error".
    required property string status
    required property string timeText
    required property bool offersSettings
    // The widest the bubble may grow (75 % of the list's width).
    property real maxBubbleWidth: 300

    readonly property bool streaming: status === "streaming"
    readonly property bool failed: status === "error"
    readonly property color fill: isUser ? AppColors.primary : (failed ? "#FFF3E0" : AppColors.surface)
    readonly property color textColor: isUser ? "#FFFFFF" : (failed ? AppColors.warning : AppColors.textPrimary)
    readonly property int horizontalPadding: 14
    readonly property int verticalPadding: 10

    signal openSettings()

    // One line to a screen reader, who said it and what; an answer is read once it is finished
    // (empty while it streams), without the markdown's marks.
    Accessible.role: Accessible.StaticText
    Accessible.name: streaming ? "" : (isUser ? "我：" : "阿汀：") + content.replace(/[*_`#>]+/g, "") + " " + timeText

    implicitHeight: row.implicitHeight + 12

    Row {
        id: row
        anchors.left: bubble.isUser ? undefined : parent.left
        anchors.right: bubble.isUser ? parent.right : undefined
        spacing: 8

        MascotAvatar {
            visible: !bubble.isUser
        }

        Column {
            spacing: 4

            Item {
                id: box
                objectName: "bubbleBox"
                width: body.width + 2 * bubble.horizontalPadding
                height: body.height + 2 * bubble.verticalPadding
                anchors.right: bubble.isUser ? parent.right : undefined

                Rectangle {
                    anchors.fill: parent
                    radius: 16
                    color: bubble.fill
                }
                // The corner on the speaker's side at the bottom is nearly square (radius 4).
                Rectangle {
                    width: 16
                    height: 16
                    radius: 4
                    color: bubble.fill
                    anchors.bottom: parent.bottom
                    anchors.left: bubble.isUser ? undefined : parent.left
                    anchors.right: bubble.isUser ? parent.right : undefined
                }

                Column {
                    id: body
                    x: bubble.horizontalPadding
                    y: bubble.verticalPadding
                    spacing: 8
                    width: Math.max(messageText.plain ? messageText.width : markdownBody.width,
                                    settingsButton.visible ? settingsButton.width : 0)

                    readonly property real maxWidth: bubble.maxBubbleWidth - 2 * bubble.horizontalPadding
                    readonly property string shown: bubble.content + (bubble.streaming ? "▍" : "")

                    Text {
                        id: messageText
                        objectName: "messageText"
                        readonly property bool plain: bubble.isUser || bubble.offersSettings
                        visible: plain
                        width: Math.min(implicitWidth, body.maxWidth)
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        text: plain ? body.shown : ""
                        color: bubble.textColor
                        font.pixelSize: 14
                        lineHeight: 1.2
                    }

                    // The assistant's Markdown, one text item per block: a streamed piece renders
                    // and lays out again only the block that is still growing. The blocks' line
                    // height is in their rendered text.
                    Column {
                        id: markdownBody
                        objectName: "markdownBody"
                        visible: !messageText.plain

                        Repeater {
                            model: MarkdownBlocks {
                                markdown: messageText.plain ? "" : body.shown
                                pixelSize: 14
                            }
                            delegate: Text {
                                required property string html
                                objectName: "markdownBlock"
                                width: Math.min(implicitWidth, body.maxWidth)
                                wrapMode: Text.Wrap
                                textFormat: Text.RichText
                                text: html
                                color: bubble.textColor
                                font.pixelSize: 14
                            }
                        }
                    }

                    Rectangle {
                        id: settingsButton
                        objectName: "settingsButton"
                        Accessible.role: Accessible.Button
                        Accessible.name: "前往设置"
                        Accessible.onPressAction: bubble.openSettings()
                        activeFocusOnTab: visible
                        Keys.onReturnPressed: bubble.openSettings()
                        Keys.onSpacePressed: bubble.openSettings()
                        visible: bubble.offersSettings
                        width: settingsLabel.implicitWidth + 24
                        height: settingsLabel.implicitHeight + 12
                        radius: 14
                        color: settingsArea.pressed ? "#FFE0B2" : "#FFFFFF"
                        border.width: 1
                        border.color: AppColors.warning

                        Text {
                            id: settingsLabel
                            anchors.centerIn: parent
                            text: "前往设置 →"
                            color: AppColors.warning
                            font.pixelSize: 13
                            font.weight: Font.DemiBold
                        }
                        MouseArea {
                            id: settingsArea
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: bubble.openSettings()
                        }
                    }
                }
            }

            Text {
                objectName: "timeText"
                anchors.right: bubble.isUser ? parent.right : undefined
                text: bubble.timeText
                color: AppColors.textHint
                font.pixelSize: 11
            }
        }
    }
}
