import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Settings

// "AI 健康档案": what the assistant remembered about the user, in three groups (health,
// preferences and habits, events to watch), newest first, each fact deletable after a
// confirmation (the server's copy too when signed in).
Rectangle {
    id: screen

    // What its controller works on, given by whoever builds the screen.
    required property MemoryService memory
    required property BackendApiService backendApi
    required property Clock clock
    required property BackgroundTasks tasks
    readonly property alias controller: archive

    // Asks, then deletes. A failure shows an error toast and keeps the fact.
    function confirmDelete(fact) {
        AppDialogs.showAppConfirmDialog(screen, "删除记录", archive.confirmMessage(fact.content), "删除",
                                        { isDestructive: true }).then(ok => {
            if (ok === true && screen)
                archive.deleteFact(fact.id);
        });
    }

    function close() {
        if (StackView.view) {
            StackView.view.pop();
            return;
        }
        screen.destroy();
    }

    color: AppColors.background

    HealthArchiveController {
        id: archive
        memory: screen.memory
        backendApi: screen.backendApi
        clock: screen.clock
        tasks: screen.tasks
        onDeleteFailed: message => AppToast.error(screen, message)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        AppBackHeader {
            Layout.fillWidth: true
            title: "AI 健康档案"
            trailing: archive.count + " 条"
            onBack: screen.close()
        }

        // Nothing remembered yet.
        Item {
            objectName: "emptyState"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: archive.count === 0

            Column {
                anchors.centerIn: parent
                spacing: 16

                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 96
                    height: 96
                    radius: 48
                    color: AppColors.primaryLight
                    AppIcon { anchors.centerIn: parent; name: "folder"; size: 44; color: AppColors.primary }
                }
                AppText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    textStyle: AppTheme.titleLarge
                    font.pixelSize: 16
                    text: "还没有健康档案"
                }
                AppText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    horizontalAlignment: Text.AlignHCenter
                    textStyle: AppTheme.bodyMedium
                    lineHeight: 1.4
                    text: "和 AI 助手多聊聊，它会自动记住\n你的健康信息和偏好习惯"
                }
            }
        }

        Flickable {
            id: list
            objectName: "archiveList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: archive.count > 0
            contentWidth: width
            contentHeight: groupsColumn.implicitHeight + 32
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: AppScrollBar {}

            ColumnLayout {
                id: groupsColumn
                x: AppTheme.columnX(list.width)
                y: 16
                width: AppTheme.columnWidth(list.width)
                spacing: 0

                Repeater {
                    model: archive.groups

                    delegate: GlassCard {
                        id: groupCard
                        required property var modelData
                        objectName: "group_" + modelData.key
                        Layout.fillWidth: true

                        ColumnLayout {
                            spacing: 0

                            RowLayout {
                                Layout.fillWidth: true
                                Layout.bottomMargin: 6
                                AppText {
                                    objectName: "groupTitle"
                                    Layout.fillWidth: true
                                    textStyle: AppTheme.titleLarge
                                    font.pixelSize: 16
                                    text: groupCard.modelData.emoji + " " + groupCard.modelData.label
                                }
                                AppText {
                                    objectName: "groupCount"
                                    textStyle: AppTheme.bodyMedium
                                    text: groupCard.modelData.count + " 条"
                                }
                            }

                            Repeater {
                                model: groupCard.modelData.facts

                                delegate: ColumnLayout {
                                    id: tile
                                    required property var modelData
                                    required property int index
                                    objectName: "fact_" + modelData.id
                                    Layout.fillWidth: true
                                    spacing: 0

                                    Rectangle {
                                        Layout.fillWidth: true
                                        implicitHeight: 1
                                        color: AppColors.divider
                                        visible: tile.index > 0
                                    }
                                    RowLayout {
                                        Layout.fillWidth: true
                                        Layout.topMargin: 10
                                        Layout.bottomMargin: 10
                                        spacing: 10

                                        Item {
                                            Layout.alignment: Qt.AlignTop
                                            Layout.topMargin: 1
                                            implicitWidth: 18
                                            implicitHeight: 18
                                            AppIcon {
                                                objectName: "importantStar"
                                                visible: tile.modelData.important
                                                name: "star"
                                                size: 18
                                                color: AppColors.warning
                                            }
                                        }
                                        ColumnLayout {
                                            Layout.fillWidth: true
                                            spacing: 4
                                            AppText {
                                                objectName: "factContent"
                                                Layout.fillWidth: true
                                                textStyle: AppTheme.bodyLarge
                                                text: tile.modelData.content
                                            }
                                            Row {
                                                spacing: 4
                                                AppIcon {
                                                    anchors.verticalCenter: parent.verticalCenter
                                                    visible: tile.modelData.expiryText !== ""
                                                    name: "clock"
                                                    size: 12
                                                    color: AppColors.textHint
                                                }
                                                AppText {
                                                    objectName: "factDates"
                                                    textStyle: AppTheme.bodySmall
                                                    text: (tile.modelData.expiryText !== ""
                                                           ? "到期 " + tile.modelData.expiryText + " · " : "")
                                                          + tile.modelData.dateText
                                                }
                                            }
                                        }
                                        ToolButton {
                                            id: deleteButton
                                            objectName: "deleteButton"
                                            Layout.alignment: Qt.AlignVCenter
                                            implicitWidth: 36
                                            implicitHeight: 36
                                            enabled: !archive.deleting
                                            ToolTip.visible: hovered
                                            ToolTip.text: "删除"
                                            contentItem: Item {
                                                AppIcon {
                                                    anchors.centerIn: parent
                                                    name: "delete"
                                                    size: 20
                                                    color: deleteButton.hovered ? AppColors.error : AppColors.textHint
                                                }
                                            }
                                            onClicked: screen.confirmDelete(tile.modelData)
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    PageBackHandler {
        anchors.fill: parent
        onBack: screen.close()
    }
}
