import QtQuick
import QtQuick.Layouts

// One floating notice (see AppToast). It fades and rises into place in 200 ms, stays, and 2500 ms
// after its creation fades and sinks out in 200 ms, then asks to be removed.
Item {
    id: toast

    property string message
    property string kind: "info"  // "success", "error" or "info"

    // Emitted when the toast has played out; the owner removes it.
    signal dismissRequested()

    readonly property color kindColor: kind === "success" ? AppColors.success
                                      : kind === "error" ? AppColors.error : AppColors.textSecondary
    readonly property string kindIcon: kind === "success" ? "check_circle" : kind === "error" ? "error" : "info"
    readonly property real keyboardInset: Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0
    readonly property real safeAreaBottom: 0  // a desktop window has no bottom system inset
    // 0 = hidden (transparent, 12 px low), 1 = in place.
    property real shown: 0

    objectName: "appToast"
    z: 100000
    // A notice only: clicks go through to what lies under it. Enabled, a toast over an open sheet
    // took the clicks meant for the sheet's button below it.
    enabled: false
    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.bottomMargin: keyboardInset > 0 ? keyboardInset + 12 : safeAreaBottom + 32
    height: box.height
    opacity: shown

    BoxShadow {
        target: box
        radius: box.radius
        offsetY: 4
        blur: 12
        color: AppColors.withAlpha(toast.kindColor, 0.35)
    }

    Rectangle {
        id: box
        objectName: "toastBox"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 12 * (1 - toast.shown)
        width: Math.min(320, toast.width - 64, row.implicitWidth + 32)
        height: row.implicitHeight + 24
        radius: AppTheme.toastRadius
        color: toast.kindColor

        RowLayout {
            id: row
            x: 16
            y: 12
            width: parent.width - 32
            spacing: 8

            AppIcon {
                objectName: "toastIcon"
                name: toast.kindIcon
                size: 18
                color: "#FFFFFF"
                Layout.alignment: Qt.AlignVCenter
            }
            Text {
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                objectName: "toastText"
                Layout.fillWidth: true
                text: toast.message
                color: "#FFFFFF"
                font.pixelSize: 13
                font.weight: Font.Medium
                lineHeight: 1.4
                wrapMode: Text.Wrap
            }
        }
    }

    // Ease-out on the way in; its mirror image (ease-in) on the way out, as one curve run backwards.
    NumberAnimation {
        id: fadeIn
        target: toast
        property: "shown"
        from: 0
        to: 1
        duration: 200
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.0, 0.0, 0.58, 1.0, 1.0, 1.0]
    }
    NumberAnimation {
        id: fadeOut
        target: toast
        property: "shown"
        to: 0
        duration: 200
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.42, 0.0, 1.0, 1.0, 1.0, 1.0]
        onFinished: toast.dismissRequested()
    }
    Timer {
        interval: 2500
        running: true
        onTriggered: {
            fadeIn.stop();
            fadeOut.start();
        }
    }

    Component.onCompleted: fadeIn.start()
}
