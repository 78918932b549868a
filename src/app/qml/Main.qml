import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    id: window
    title: "润汀记"
    visible: true
    width: 480
    height: 860
}
