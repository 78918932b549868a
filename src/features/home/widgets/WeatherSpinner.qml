import QtQuick
import QtQuick.Controls.Material
import Tidelo.Common

// The weather card's small spinner while the forecast loads, loaded by its file when it shows:
// the first frame comes before any network and needs none of Quick Controls.
BusyIndicator {
    objectName: "weatherSpinner"
    running: OnScreen.shown
    implicitWidth: 20
    implicitHeight: 20
    padding: 0
}
