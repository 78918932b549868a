import QtQuick
import QtQuick.Controls.Material
import QtQuick.Templates as T
import Tidelo.Common

// A modal bottom sheet: white, top corners rounded 28.8, a drag handle, then the content
// (stretched to the full width). It slides up from the bottom edge, closes on Escape, a tap on
// the dimmed page or a drag down, and reports the value given to done() (undefined otherwise).
// In a wide window (see AppTheme.wideLayoutWidth) the same content opens as a centred dialog
// instead: all corners rounded, no drag handle, rising a little into place; Escape and a tap
// outside still close it. (No fade: a popup that starts at opacity 0 left the window showing its
// first frame until the next input under X11 here, a dimmed page with no dialog.)
// Opened through AppDialogs.showAppModalSheet, which also hands the sheet to the content's
// `sheet` property when it has one.
// A dialog rather than a plain popup: its title names the popup's own node on the accessibility
// bus (a popup takes no Accessible properties), so no unnamed dialog wraps the named sheet.
T.Dialog {
    id: sheet

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    title: accessibleName

    // A popup takes no font from the window it shows in: the app's text font, as on the screens.
    font: AppFonts.textFont

    default property alias content: body.data
    // Where the content goes (stretched to the full inner width).
    readonly property alias contentArea: body
    readonly property real windowWidth: parent ? parent.width : 0
    readonly property real windowHeight: parent ? parent.height : 0
    // A centred dialog rather than a sheet along a wide window's bottom edge.
    readonly property bool asDialog: windowWidth >= AppTheme.wideLayoutWidth
    // The sheet never covers more than 9/16 of the window, as the toolkit's default sheet; the
    // dialog may take more of a short wide window.
    readonly property real maxHeight: asDialog ? Math.max(windowHeight * 9 / 16, windowHeight - 96)
                                               : windowHeight * 9 / 16
    readonly property real systemBottomInset: 0  // no system bar at the bottom of a desktop window

    // What a screen reader calls the sheet ("快速记录饮水"); while it is open the window's
    // page behind it is left out of the accessibility tree (see AppDialogs.modalCount).
    property string accessibleName

    signal finished(var result)

    property var _result: undefined
    property real _revealed: 0  // 0 hidden below the window, 1 fully shown
    property real _dragOffset: 0

    function done(value) {
        _result = value;
        close();
    }

    parent: T.Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    margins: 0
    padding: 0
    x: asDialog ? Math.round((windowWidth - width) / 2) : 0
    width: asDialog ? Math.min(windowWidth - 96, 520) : windowWidth
    height: Math.min(implicitHeight, maxHeight)
    y: asDialog ? Math.round((windowHeight - height) / 2 + 24 * (1 - _revealed))
                : windowHeight - height * _revealed + _dragOffset

    T.Overlay.modal: Rectangle { color: "#8A000000" }

    enter: Transition {
        NumberAnimation { property: "_revealed"; from: 0; to: 1; duration: 250; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "_revealed"; to: 0; duration: 200; easing.type: Easing.InCubic }
    }

    background: Item {
        clip: true
        Rectangle {
            objectName: "sheetSurface"
            width: parent.width
            // A sheet hides its bottom corners below the window's edge; a dialog shows all four.
            height: parent.height + (sheet.asDialog ? 0 : AppTheme.sheetRadius)
            radius: sheet.asDialog ? AppTheme.dialogRadius : AppTheme.sheetRadius
            color: AppColors.surface
        }
    }

    onAboutToShow: AppDialogs.modalCount += 1
    onAboutToHide: AppDialogs.modalCount = Math.max(0, AppDialogs.modalCount - 1)

    contentItem: Item {
        implicitHeight: column.implicitHeight + column.y + 16 + sheet.systemBottomInset
        clip: true

        // Plain columns with width bindings rather than layouts: the content arrives after the
        // sheet is built, and every child must follow the sheet's width from then on.
        Column {
            id: column
            x: sheet.asDialog ? 24 : 16
            y: sheet.asDialog ? 24 : 8
            width: parent.width - 2 * x
            spacing: 0

            ModalDragHandle {
                objectName: "modalDragHandle"
                width: parent.width
                visible: !sheet.asDialog
            }
            Column {
                id: body
                width: parent.width
                spacing: 0
                onChildrenChanged: {
                    for (let i = 0; i < children.length; ++i)
                        children[i].width = Qt.binding(() => body.width);
                }
            }
        }

        DragHandler {
            id: drag
            target: null
            enabled: !sheet.asDialog
            xAxis.enabled: false
            onTranslationChanged: sheet._dragOffset = Math.max(0, translation.y)
            onActiveChanged: {
                if (active)
                    return;
                if (sheet._dragOffset > sheet.height / 2 || centroid.velocity.y > 700) {
                    sheet.close();
                } else {
                    settle.start();
                }
            }
        }
        NumberAnimation {
            id: settle
            target: sheet
            property: "_dragOffset"
            to: 0
            duration: 200
            easing.type: Easing.OutCubic
        }
    }

    onClosed: {
        _dragOffset = 0;
        const result = _result;
        _result = undefined;
        finished(result);
    }
}
