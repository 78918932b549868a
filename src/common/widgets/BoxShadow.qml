import QtQuick
import Qt5Compat.GraphicalEffects

// A soft shadow under a rounded box: declare it just before the box, as a sibling, with
// `target` set to the box. Offsets and blur follow the box-shadow convention (blur = spread of
// the soft edge in pixels).
RectangularGlow {
    property Item target
    property real offsetX: 0
    property real offsetY: 2
    property real blur: 12
    property real radius: 0

    x: target ? target.x + offsetX : 0
    y: target ? target.y + offsetY : 0
    width: target ? target.width : 0
    height: target ? target.height : 0
    visible: target ? target.visible : false
    glowRadius: blur / 2
    spread: 0
    cornerRadius: radius + glowRadius
    color: AppColors.cardShadow
}
