import QtQuick
import QtQuick.Controls.Material
import Tidelo.Common

// Shown while the start-up sequence runs: the page colour and a centred spinner in the accent.
// Loaded by its file, and only then: a usual start ends before the window is built.
Rectangle {
    objectName: "loadingPage"
    color: AppColors.background

    BusyIndicator {
        objectName: "loadingIndicator"
        anchors.centerIn: parent
        running: OnScreen.shown
        Material.accent: AppColors.primary
    }
}
