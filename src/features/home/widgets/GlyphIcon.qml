import QtQuick
import QtQuick.Shapes
import Tidelo.Common

// A small line-art icon of the home tab's sheets (edit, delete, add), drawn on a 24 × 24 grid.
Item {
    id: icon

    property string name
    property color color: AppColors.textPrimary
    property real size: 18

    readonly property var paths: ({
        "edit": "M3 17.25 V21 H6.75 L17.81 9.94 L14.06 6.19 Z M20.71 7.04 A1 1 0 0 0 20.71 5.63"
                + " L18.37 3.29 A1 1 0 0 0 16.96 3.29 L15.13 5.12 L18.88 8.87 Z",
        "delete": "M6 19 A2 2 0 0 0 8 21 H16 A2 2 0 0 0 18 19 V7 H6 Z M19 4 H15.5 L14.5 3 H9.5 L8.5 4 H5 V6 H19 Z",
        "add": "M11 5 H13 V11 H19 V13 H13 V19 H11 V13 H5 V11 H11 Z"
    })

    implicitWidth: size
    implicitHeight: size
    layer.enabled: true
    layer.samples: 4
    layer.smooth: true

    Shape {
        width: 24
        height: 24
        scale: icon.size / 24
        transformOrigin: Item.TopLeft
        ShapePath {
            fillColor: icon.color
            strokeWidth: -1
            PathSvg { path: icon.paths[icon.name] || "" }
        }
    }
}
