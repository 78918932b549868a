import QtQuick

// A tab whose screen is not part of the app yet: a plain page with the tab's name.
Rectangle {
    property string label
    color: AppColors.background

    AppText {
        objectName: "placeholderLabel"
        anchors.centerIn: parent
        textStyle: AppTheme.titleLarge
        text: parent.label
    }
}
