import QtQuick

// Text in one of the theme's styles: `AppText { textStyle: AppTheme.titleLarge; text: "..." }`.
// Size, weight and colour can still be overridden one by one.
Text {
    property TextStyle textStyle: AppTheme.bodyLarge

    font.pixelSize: textStyle.pixelSize
    font.weight: textStyle.weight
    color: textStyle.color
    wrapMode: Text.Wrap

    // Read out as it reads on screen (markup taken out of rich text).
    Accessible.role: textStyle === AppTheme.headlineMedium || textStyle === AppTheme.titleLarge
                     ? Accessible.Heading : Accessible.StaticText
    Accessible.name: textFormat === Text.PlainText ? text : text.replace(/<[^>]*>/g, "")
}
