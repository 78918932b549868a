import QtQuick
import QtQuick.Layouts

// The white header bar of the settings and other pushed pages: a round back-arrow button, the
// title, and an optional text or `actions` (e.g. a text button) at the right end.
Rectangle {
    id: header

    property string title
    property string trailing
    property alias actions: actionRow.data
    // The row lines up with the page's centred column in a wide window.
    property int contentMaxWidth: AppTheme.contentMaxWidth
    signal back()

    implicitHeight: 56
    color: AppColors.surface

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: Math.max(12, (header.width - header.contentMaxWidth) / 2 + 12)
        anchors.rightMargin: Math.max(16, (header.width - header.contentMaxWidth) / 2 + 16)
        spacing: 8

        Rectangle {
            objectName: "backButton"
            implicitWidth: 40
            implicitHeight: 40
            radius: 20
            color: backMouse.pressed ? AppColors.divider : AppColors.surfaceMuted
            AppIcon { anchors.centerIn: parent; name: "back"; size: 20; color: AppColors.textPrimary }
            MouseArea {
                id: backMouse
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: header.back()
            }
        }
        AppText {
            objectName: "headerTitle"
            Layout.fillWidth: true
            textStyle: AppTheme.titleLarge
            text: header.title
        }
        AppText {
            objectName: "headerTrailing"
            visible: text.length > 0
            textStyle: AppTheme.bodyMedium
            text: header.trailing
        }
        Row {
            id: actionRow
            visible: children.length > 0
        }
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: AppColors.divider
    }
}
