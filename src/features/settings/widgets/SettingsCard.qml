import QtQuick
import QtQuick.Layouts
import Tidelo.Common

// A settings card: the standard white card with a heading of an emoji and a title
// ("⚙️ 基本设置") over its content.
GlassCard {
    id: card

    property string emoji
    property string title
    default property alias content: body.data

    Layout.fillWidth: true
    padding: 18

    ColumnLayout {
        spacing: 0

        AppText {
            objectName: "cardTitle"
            Layout.fillWidth: true
            textStyle: AppTheme.titleLarge
            font.pixelSize: 16
            text: card.emoji + " " + card.title
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            Layout.topMargin: 14
            spacing: 0
        }
    }
}
