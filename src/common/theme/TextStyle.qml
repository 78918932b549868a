import QtQuick

// One text style of the theme: size, weight and colour. The family is never set here: every text
// inherits the application font (Noto Sans CJK SC with the colour emoji font after it).
QtObject {
    property int pixelSize: 14
    property int weight: Font.Normal
    property color color: AppColors.textPrimary
}
