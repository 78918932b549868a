import QtQuick
import Tidelo.Paint

// A soft shadow under a rounded box: declare it just before the box, as a sibling, with
// `target` set to the box. Offsets and blur follow the box-shadow convention (blur = spread of
// the soft edge in pixels).
SoftShadow {
    property Item target
    property real offsetX: 0
    property real offsetY: 2

    x: target ? target.x + offsetX : 0
    y: target ? target.y + offsetY : 0
    width: target ? target.width : 0
    height: target ? target.height : 0
    visible: target ? target.visible : false
    color: AppColors.cardShadow
}
