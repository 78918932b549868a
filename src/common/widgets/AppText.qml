import QtQuick

// Text in one of the theme's styles: `AppText { textStyle: AppTheme.titleLarge; text: "..." }`.
// Size, weight and colour can still be overridden one by one.
Text {
    property TextStyle textStyle: AppTheme.bodyLarge

    font.pixelSize: textStyle.pixelSize
    font.weight: textStyle.weight
    color: textStyle.color
    wrapMode: Text.Wrap
}
