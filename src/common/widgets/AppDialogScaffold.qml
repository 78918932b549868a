import QtQuick
import QtQuick.Controls.Material
import QtQuick.Templates as T
import Tidelo.Common
import QtQuick.Layouts

// The app's dialog box: white, rounded 28.8, a thin divider-coloured border and a soft shadow,
// holding a title, the content and a right-aligned row of actions spaced 8 apart. It is at most
// min(window width − 48, 400) wide and keeps 24 px from the window edges (plus the keyboard at
// the bottom) unless `insetPadding` says otherwise.
//
//   AppDialogScaffold {
//       id: dialog
//       title: "编辑杯子"
//       AppText { text: "..." }                      // content, stretched to the full width
//       actions: [
//           AppTextButton { text: "取消"; onClicked: dialog.done(false) },
//           AppButton { text: "保存"; onClicked: dialog.done(true) }
//       ]
//       onFinished: (result) => { ... }              // undefined when dismissed (Escape, outside)
//   }
//   dialog.open()
//
// For a plain yes/no question use AppDialogs.showAppConfirmDialog.
// A dialog rather than a plain popup: its title names the popup's own node on the accessibility
// bus (a popup takes no Accessible properties), so no unnamed dialog wraps the named content.
T.Dialog {
    id: dialog

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    // A popup takes no font from the window it shows in: the app's text font, as on the screens.
    font: AppFonts.textFont

    default property alias content: body.data
    property list<Item> actions
    // {left, top, right, bottom}; null = 24 on three sides and 24 + keyboard at the bottom.
    property var insetPadding: null

    readonly property real windowWidth: parent ? parent.width : 0
    readonly property real windowHeight: parent ? parent.height : 0
    readonly property real keyboardInset: Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0
    readonly property real maxWidth: Math.min(windowWidth - 48, 400)

    // Emitted once the dialog has closed: the value given to done(), or undefined when it was
    // dismissed some other way.
    signal finished(var result)

    property var _result: undefined

    function done(value) {
        _result = value;
        close();
    }

    parent: T.Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    leftMargin: insetPadding ? insetPadding.left : 24
    topMargin: insetPadding ? insetPadding.top : 24
    rightMargin: insetPadding ? insetPadding.right : 24
    bottomMargin: insetPadding ? insetPadding.bottom : 24 + keyboardInset

    width: Math.max(0, Math.min(maxWidth, windowWidth - leftMargin - rightMargin))
    x: leftMargin + (windowWidth - leftMargin - rightMargin - width) / 2
    y: topMargin + Math.max(0, (windowHeight - topMargin - bottomMargin - height) / 2)

    leftPadding: 24
    topPadding: 20
    rightPadding: 24
    bottomPadding: 16

    T.Overlay.modal: Rectangle { color: "#8A000000" }

    background: Item {
        BoxShadow {
            target: box
            radius: box.radius
            offsetY: 2
            blur: 12
        }
        Rectangle {
            id: box
            objectName: "dialogBox"
            anchors.fill: parent
            radius: AppTheme.dialogRadius
            color: AppColors.surface
            border.width: 1
            border.color: AppColors.divider
        }
    }

    onAboutToShow: AppDialogs.modalCount += 1
    onAboutToHide: AppDialogs.modalCount = Math.max(0, AppDialogs.modalCount - 1)

    contentItem: ColumnLayout {
        spacing: 0

        AppText {
            objectName: "dialogTitle"
            Layout.fillWidth: true
            textStyle: AppTheme.titleLarge
            text: dialog.title
            visible: text.length > 0
        }
        Item {
            implicitHeight: 12
            visible: dialog.title.length > 0
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 0
            // Content is stretched to the dialog's full inner width.
            onChildrenChanged: {
                for (let i = 0; i < children.length; ++i)
                    children[i].Layout.fillWidth = true;
            }
        }
        Item { implicitHeight: 16 }
        RowLayout {
            id: actionRow
            objectName: "dialogActions"
            Layout.alignment: Qt.AlignRight
            spacing: 8
        }
    }

    // The actions in their given order, 8 px apart, none before the first or after the last.
    function _placeActions() {
        for (let i = 0; i < actions.length; ++i)
            actions[i].parent = actionRow;
    }
    onActionsChanged: _placeActions()
    Component.onCompleted: _placeActions()

    onClosed: {
        const result = _result;
        _result = undefined;
        finished(result);
    }
}
