import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tidelo.Common

// Shown instead of the app when its local data cannot be opened (no room, no permission, data
// written by a newer version): an app started from the desktop has no terminal to say why.
ApplicationWindow {
    id: window

    required property string message

    title: "润汀记"
    width: 420
    height: 240
    minimumWidth: 320
    minimumHeight: 200
    visible: true
    color: AppColors.background
    font: AppFonts.textFont

    Material.theme: Material.Light
    Material.accent: AppColors.primary

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

        AppText {
            Layout.fillWidth: true
            textStyle: AppTheme.titleLarge
            text: "无法打开润汀记的数据"
        }
        AppText {
            objectName: "startupErrorMessage"
            Layout.fillWidth: true
            Layout.fillHeight: true
            textStyle: AppTheme.bodyMedium
            text: window.message
        }
        AppButton {
            objectName: "startupErrorQuit"
            Layout.alignment: Qt.AlignRight
            text: "退出"
            onClicked: window.close()
        }
    }
}
