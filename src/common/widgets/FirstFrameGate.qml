import QtQuick

// Whether `window` has shown its first frame: false until then, true from the next turn of the
// event loop on, so the frame is reported before any work that waits for it. What no first frame
// needs (the stack of routes, the hidden tabs, a spinner's Quick Controls) waits for `passed`.
// The gates of one window open in the order they were made.
QtObject {
    id: gate

    // Any Qt Quick window (a QML Window, or a view made in C++).
    required property QtObject window
    property bool passed: false

    readonly property Connections _frames: Connections {
        target: gate.window
        enabled: !gate.passed
        function onFrameSwapped() { Qt.callLater(() => gate.passed = true); }
    }
}
