pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Tidelo.Common

// Today's drinks, oldest first, the newest highlighted with "最新"; an empty day invites the
// first drink. Rows slide in from the right, one after the other, as `entrance` runs 0 → 1. At
// 0 every row is transparent: the rows are built once the entrance has begun (for the screen's
// first frame, after it), their place kept meanwhile, so the card looks the same.
// A click, a right-click, a long press, Enter or the menu key on a row opens its small menu:
// "再记一杯" records the same drink again (drinks stay as they were logged: they are uploaded).
GlassCard {
    id: card

    required property UserProvider userProvider
    // The entrance animation's value (0 → 1 over 800 ms when the screen first appears).
    property real entrance: 1

    signal drinkRequested()
    // "再记一杯" on a row: `log` is that row's entry (ml, description, icon, time).
    signal againRequested(var log)

    readonly property int rowCount: userProvider.logModel.count
    readonly property int rowHeight: 52
    readonly property int rowSpacing: 8

    // Row i appears in [min(0.08 i, 0.7), min(that + 0.3, 1)] of the entrance.
    function rowProgress(i) {
        const begin = Math.min(0.08 * i, 0.7);
        const end = Math.min(begin + 0.3, 1.0);
        const t = Math.max(0, Math.min(1, (entrance - begin) / (end - begin)));
        return 1 - Math.pow(1 - t, 3);  // ease out
    }

    // One menu for the list, opened on the row it is for: a menu per row would be built with
    // every row (a popup, its list and its item: about 100 KB each), mostly never to open. It is
    // built the first time a row asks for it.
    property var _rowMenu: null
    function rowMenu() {
        if (!_rowMenu) {
            const component = Qt.createComponent("DrinkRowMenu.qml");
            _rowMenu = component.createObject(card);
            if (!_rowMenu) {
                console.warn("Cannot build the drink menu:", component.errorString());
                return null;
            }
            _rowMenu.againRequested.connect(log => card.againRequested(log));
        }
        return _rowMenu;
    }

    ColumnLayout {
        spacing: 12
        width: card.availableWidth

        RowLayout {
            Layout.fillWidth: true
            AppText {
                Layout.fillWidth: true
                textStyle: AppTheme.titleLarge
                font.pixelSize: 16
                text: "今日饮水记录"
            }
            Rectangle {
                objectName: "totalBadge"
                visible: card.rowCount > 0
                implicitWidth: totalText.implicitWidth + 20
                implicitHeight: 26
                radius: 13
                color: AppColors.primaryLight
                Text {
                    id: totalText
                    objectName: "totalText"
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    anchors.centerIn: parent
                    text: "共 " + card.userProvider.todayMl + "ml"
                    color: AppColors.primaryDark
                    font.pixelSize: 12
                    font.weight: AppTheme.demiBold
                }
            }
        }

        Column {
            objectName: "logRows"
            Layout.fillWidth: true
            // The rows' height, whether they are built yet or not.
            Layout.preferredHeight: card.rowCount * (card.rowHeight + card.rowSpacing) - card.rowSpacing
            spacing: card.rowSpacing
            visible: card.rowCount > 0

            Repeater {
                model: card.entrance > 0 ? card.userProvider.logModel : null
                delegate: Item {
                    id: row
                    required property string time
                    required property string icon
                    required property string description
                    required property int ml
                    required property int index
                    readonly property bool newest: index === card.rowCount - 1
                    readonly property real shown: card.rowProgress(index)

                    objectName: "logRow" + index
                    width: parent.width
                    height: card.rowHeight
                    opacity: shown

                    // At the pointer, or under the row's start when opened from the keyboard.
                    function openMenu(x, y) {
                        const menu = card.rowMenu();
                        if (!menu)
                            return;
                        menu.log = { time: row.time, icon: row.icon, description: row.description, ml: row.ml };
                        if (x === undefined)
                            menu.popup(face, 12, face.height);
                        else
                            menu.popup(face, x, y);
                    }

                    Rectangle {
                        id: face
                        x: (1 - row.shown) * 40
                        width: parent.width
                        height: parent.height
                        radius: 12
                        color: row.newest ? AppColors.primaryLight : AppColors.surfaceMuted
                        border.width: row.newest ? 1 : 0
                        border.color: AppColors.withAlpha(AppColors.primary, 0.5)

                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 12
                            anchors.rightMargin: 12
                            spacing: 10
                            MonoText {
                                objectName: "logTime"
                                text: row.time
                                color: AppColors.textHint
                                font.pixelSize: 12
                            }
                            Emoji {
                                text: row.icon
                                pixelSize: 20
                            }
                            AppText {
                                objectName: "logDescription"
                                Layout.fillWidth: true
                                text: row.description
                                elide: Text.ElideRight
                                wrapMode: Text.NoWrap
                            }
                            MonoText {
                                objectName: "logAmount"
                                text: "+" + row.ml + "ml"
                                color: row.newest ? AppColors.primary : AppColors.textSecondary
                                font.pixelSize: 14
                                font.weight: row.newest ? Font.Bold : AppFonts.monoRegular
                            }
                            Rectangle {
                                objectName: "logBadge"
                                implicitWidth: badgeText.implicitWidth + 12
                                implicitHeight: 20
                                radius: 10
                                color: row.newest ? AppColors.primary : AppColors.withAlpha(AppColors.success, 0.15)
                                Text {
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                    id: badgeText
                                    objectName: "logBadgeText"
                                    anchors.centerIn: parent
                                    text: row.newest ? "最新" : "✓"
                                    color: row.newest ? "#FFFFFF" : AppColors.success
                                    font.pixelSize: 11
                                    font.weight: Font.Bold
                                }
                            }
                        }

                        TapArea {
                            objectName: "logRowTap"
                            radius: 12
                            acceptedButtons: Qt.LeftButton | Qt.RightButton
                            Accessible.role: Accessible.Button
                            Accessible.name: row.time + " " + row.description + " " + row.ml + "ml"
                            onClicked: mouse => mouse ? row.openMenu(mouse.x, mouse.y) : row.openMenu()
                            onPressAndHold: mouse => row.openMenu(mouse.x, mouse.y)
                            Keys.onPressed: event => {
                                if (event.key === Qt.Key_Menu
                                        || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
                                    row.openMenu();
                                    event.accepted = true;
                                }
                            }
                        }
                    }
                }
            }
        }

        // Built only for an empty day.
        Repeater {
            model: card.rowCount === 0 ? 1 : 0
            delegate: ColumnLayout {
                objectName: "emptyState"
                Layout.fillWidth: true
                spacing: 8

                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 8
                    implicitWidth: 72
                    implicitHeight: 72
                    radius: 36
                    color: AppColors.primaryLight
                    Emoji {
                        anchors.centerIn: parent
                        text: "💧"
                        pixelSize: 34
                    }
                }
                // Texts fill the width (centred inside) so the layout can be as wide as the card.
                AppText {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    textStyle: AppTheme.titleMedium
                    color: AppColors.textPrimary
                    text: "今天还没有喝水记录"
                }
                AppText {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    textStyle: AppTheme.bodyMedium
                    text: "点击上方「喝水打卡」开始记录"
                }
                EmojiButton {
                    objectName: "emptyDrinkButton"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 4
                    text: "💧 立即打卡"
                    onClicked: card.drinkRequested()
                }
            }
        }
    }
}
