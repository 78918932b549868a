import QtQuick
import QtQuick.Layouts
import Tidelo.Common

// A debug section's title: an emoji, then the title in bold secondary text.
RowLayout {
    property string emoji
    property string title

    spacing: 6
    Layout.fillWidth: true
    Layout.bottomMargin: 10

    AppText { textStyle: AppTheme.bodyLarge; text: parent.emoji }
    AppText {
        objectName: "sectionTitle"
        Layout.fillWidth: true
        textStyle: AppTheme.bodyLarge
        font.weight: Font.Bold
        color: AppColors.textSecondary
        text: parent.title
    }
}
