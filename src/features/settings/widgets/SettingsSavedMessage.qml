import QtQuick
import Tidelo.Common

// The floating "设置已保存 ✓": white text on the dark text colour, corners of 12, near the bottom
// of the page. show() replaces a message that is still up.
Rectangle {
    id: message

    property alias text: label.text

    function show(text) {
        label.text = text;
        visible = true;
        opacity = 1;
        hideTimer.restart();
    }

    objectName: "savedMessage"
    visible: false
    width: Math.min(label.implicitWidth + 40, parent ? parent.width - 64 : 320)
    height: label.implicitHeight + 24
    radius: 12
    color: AppColors.textPrimary
    Behavior on opacity { NumberAnimation { duration: 200 } }
    onOpacityChanged: if (opacity === 0) visible = false

    AppText {
        id: label
        anchors.centerIn: parent
        width: Math.min(implicitWidth, message.width - 40)
        color: "#FFFFFF"
        font.pixelSize: 14
        font.weight: Font.Medium
    }
    Timer {
        id: hideTimer
        interval: 2500
        onTriggered: message.opacity = 0
    }
}
