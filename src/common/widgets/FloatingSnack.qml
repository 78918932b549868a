import QtQuick

// One snack message (see Snacks): a dark box with white text, floating above the tab bar,
// fading in, staying `durationMs`, fading out.
Item {
    id: snack

    property string message
    property int durationMs: 4000
    // White box with dark text and a small shadow (the plan tab's messages).
    property bool light: false

    signal dismissRequested()

    objectName: "floatingSnack"
    // An alert to a screen reader, read once as it appears ("💧 已记录 250ml，继续加油！").
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message
    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.bottomMargin: 88  // clear of the tab bar at the bottom of the window
    height: box.height
    z: 1000
    opacity: 0

    BoxShadow {
        target: box
        visible: snack.light
        radius: box.radius
        offsetY: 2
        blur: 8
        color: "#26000000"
    }
    Rectangle {
        id: box
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(label.implicitWidth + 40, snack.width - 32, 480)
        height: label.implicitHeight + 28
        radius: 12
        color: snack.light ? AppColors.surface : AppColors.textPrimary

        Text {
            Accessible.ignored: true  // the snack itself is read, once
            id: label
            objectName: "snackText"
            anchors.centerIn: parent
            width: parent.width - 40
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: snack.message
            color: snack.light ? AppColors.textPrimary : "#FFFFFF"
            font.pixelSize: 14
        }
    }

    NumberAnimation on opacity { from: 0; to: 1; duration: 150; running: true }
    SequentialAnimation {
        running: true
        PauseAnimation { duration: Math.max(0, snack.durationMs - 150) }
        NumberAnimation { target: snack; property: "opacity"; to: 0; duration: 150 }
        ScriptAction { script: snack.dismissRequested() }
    }
}
