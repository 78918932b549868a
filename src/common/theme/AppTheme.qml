pragma Singleton
import QtQuick

// The single light theme: text styles, corner radii and the figure style. The Material settings
// (light, accent, background) are applied once on the window in Main.qml.
QtObject {
    id: theme

    // The weight demi-bold text asks for (see AppFonts.demiBold): Bold where the text family has
    // no demi-bold face, which draws the same and shares the bold text's font engine.
    readonly property int demiBold: AppColors.demiBold

    readonly property TextStyle headlineLarge: TextStyle { pixelSize: 28; weight: Font.Bold }
    readonly property TextStyle headlineMedium: TextStyle { pixelSize: 22; weight: Font.Bold }
    readonly property TextStyle titleLarge: TextStyle { pixelSize: 18; weight: Font.Bold }
    readonly property TextStyle titleMedium: TextStyle {
        pixelSize: 14; weight: theme.demiBold; color: AppColors.textSecondary
    }
    readonly property TextStyle bodyLarge: TextStyle { pixelSize: 14 }
    readonly property TextStyle bodyMedium: TextStyle { pixelSize: 13; color: AppColors.textSecondary }
    readonly property TextStyle bodySmall: TextStyle { pixelSize: 11; color: AppColors.textHint }
    readonly property TextStyle labelLarge: TextStyle { pixelSize: 14; weight: Font.Bold; color: "#FFFFFF" }

    readonly property real cardRadius: 16
    readonly property real buttonRadius: 14
    readonly property real toastRadius: 12
    readonly property real dialogRadius: 28.8
    readonly property real sheetRadius: 28.8

    // Layout by window width: below `wideLayoutWidth` the phone layout (bottom bar, sheets from
    // the bottom edge); from there the navigation rail and sheets as centred dialogs. Every tab's
    // content sits in one centred column of at most `contentMaxWidth` (its 16 px margins
    // included), so a wide window never stretches sliders, buttons or the chat's input.
    readonly property int wideLayoutWidth: 720
    readonly property int contentMaxWidth: 640
    // The centred column's width and left edge inside an area `width` wide.
    function columnWidth(width) { return Math.min(width, contentMaxWidth) - 32; }
    function columnX(width) { return Math.max(16, (width - contentMaxWidth) / 2 + 16); }

    // The figure style in the accent colour (Space Mono bold); see MonoText.
    readonly property color monoColor: AppColors.primary
    function monoFont(pixelSize) { return AppColors.monoFont(pixelSize); }
}
