import QtQuick
import Tidelo.Common

// A figure (millilitres, times, counters) in the bold monospace figure style. The colour defaults
// to the accent; callers set the size, and a figure not in bold asks for AppFonts.monoRegular.
Text {
    font.family: AppFonts.monoFamily
    font.weight: Font.Bold
    font.pixelSize: 14
    color: AppColors.primary

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
