pragma Singleton
import QtQuick
import Tidelo.Common

// The app's one palette: a pale blue-white page, white cards, a light-blue accent, dark-navy text.
// Several colours carry meaning (ring, toast kinds, contact status), so screens use these tokens
// rather than literal colours.
QtObject {
    readonly property color primary: "#29B6F6"         // accent: buttons, selection, figures, links
    readonly property color primaryDark: "#0288D1"     // text on the light accent surface
    readonly property color primaryLight: "#E3F2FD"    // chips, badges, inactive slider track
    readonly property color textPrimary: "#1A2340"     // main text, titles
    readonly property color textSecondary: "#546E7A"   // secondary text, cancel buttons, info toasts
    readonly property color textHint: "#90A4AE"        // hints, captions, unselected navigation
    readonly property color divider: "#E8EFF5"         // dividers, thin borders, drag handles
    readonly property color background: "#F5F8FF"      // page background
    readonly property color surfaceMuted: "#EFF4FB"    // ring track, neutral chips and panels
    readonly property color success: "#4CAF50"
    readonly property color warning: "#FF9800"
    readonly property color error: "#EF5350"
    readonly property color destructive: "#E64A6A"     // confirm button of a destructive question
    readonly property color care: "#FF6B9D"            // nudge accent of the community screens
    readonly property color cardShadow: "#0F000000"    // black at about 6 %

    // Card, sheet, app bar and dialog surface.
    readonly property color surface: "#FFFFFF"
    // The label of a disabled button: black at 38 %.
    readonly property color textDisabled: "#61000000"
    // Track of a switch that is off.
    readonly property color switchTrackOff: "#CFD8DC"
    // Slider press overlay: primary at about 12 %.
    readonly property color sliderOverlay: "#2029B6F6"

    // The weight demi-bold text asks for (AppTheme.demiBold; here because this file can reach
    // AppFonts, and the theme, which this file's users also use, cannot import its own module).
    readonly property int demiBold: AppFonts.demiBold

    // The figure font (bold monospace) at a given size; colour it with `MonoText.color`.
    function monoFont(pixelSize) {
        return Qt.font({ family: AppFonts.monoFamily, bold: true, pixelSize: pixelSize });
    }

    // `color` at the given alpha (0..1), for shadows in a token's colour.
    function withAlpha(color, alpha) {
        return Qt.rgba(color.r, color.g, color.b, alpha);
    }
}
