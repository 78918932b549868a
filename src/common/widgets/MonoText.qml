import QtQuick
import Tidelo.Common

// A figure (millilitres, times, counters) in the bold monospace figure style. The colour defaults
// to the accent; callers set the size.
Text {
    font.family: AppFonts.monoFamily
    font.bold: true
    font.pixelSize: 14
    color: AppColors.primary

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
