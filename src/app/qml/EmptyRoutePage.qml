import QtQuick

// What a named route shows while its screen is not part of the app yet: just the page colour.
Rectangle {
    property string route
    color: AppColors.background
}
