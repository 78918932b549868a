import QtQuick
import QtQuick.Layouts
import Tidelo.Common

// A caption in a fixed-width column, then the value in the figure font taking the rest.
RowLayout {
    property string caption
    property string value

    Layout.fillWidth: true
    Layout.bottomMargin: 6
    spacing: 8

    AppText {
        objectName: "infoCaption"
        Layout.preferredWidth: 84
        Layout.alignment: Qt.AlignTop
        textStyle: AppTheme.bodyMedium
        color: AppColors.textHint
        text: parent.caption
    }
    MonoText {
        objectName: "infoValue"
        Layout.fillWidth: true
        font.pixelSize: 12
        font.weight: AppFonts.monoRegular
        color: AppColors.textPrimary
        wrapMode: Text.WrapAnywhere
        text: parent.value
    }
}
