import QtQuick
import QtQuick.Controls.Material

// Leaves a pushed page by the desktop's usual back gestures: Escape, the platform's Back key
// (Alt+Left; ⌘[ on macOS), Backspace outside a text field (a focused field takes it for its
// text first) and the mouse's back button. Put it last in the page, filling it:
//     PageBackHandler { anchors.fill: parent; onBack: page.close() }
// It reacts only while its page is shown and on top of its stack; a dialog or sheet open above
// the page takes Escape itself. Other mouse buttons and the wheel pass through to the page.
Item {
    id: handler

    // The page it belongs to (its parent by default).
    property Item page: parent
    readonly property bool active: page !== null && page.visible
                                   && (page.StackView.view === null || page.StackView.status === StackView.Active)

    signal back()

    Shortcut {
        // Written out rather than StandardKey.Back alone: that key list differs by desktop (some
        // include Backspace already, and a key listed twice would be ambiguous and do nothing).
        // "Ctrl+[" is ⌘[ on macOS.
        sequences: ["Esc", "Backspace", Qt.platform.os === "osx" ? "Ctrl+[" : "Alt+Left"]
        enabled: handler.active
        onActivated: handler.back()
    }
    MouseArea {
        objectName: "backButtonArea"
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        enabled: handler.active
        onClicked: handler.back()
    }
}
