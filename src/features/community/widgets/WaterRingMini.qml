import QtQuick
import QtQuick.Shapes
import Tidelo.Common

// A contact's progress as a small ring with the percentage inside: a grey track and, above 0, an
// arc from the top, clockwise, in `arcColor` (the controller's ringColor: green, orange or red).
Item {
    id: ring

    property real progress: 0
    property color arcColor: "#EF5350"
    property real size: 36

    readonly property real clamped: Math.max(0, Math.min(1, progress))
    readonly property real stroke: 3
    readonly property real radius: (size - stroke) / 2

    implicitWidth: size
    implicitHeight: size
    layer.enabled: true
    layer.samples: 4

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: "#E0E0E0"
            strokeWidth: ring.stroke
            fillColor: "transparent"
            PathAngleArc {
                centerX: ring.size / 2
                centerY: ring.size / 2
                radiusX: ring.radius
                radiusY: ring.radius
                startAngle: 0
                sweepAngle: 360
            }
        }
    }
    Shape {
        objectName: "ringArc"
        anchors.fill: parent
        visible: ring.clamped > 0
        ShapePath {
            strokeColor: ring.arcColor
            strokeWidth: ring.stroke
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: ring.size / 2
                centerY: ring.size / 2
                radiusX: ring.radius
                radiusY: ring.radius
                startAngle: -90
                sweepAngle: ring.clamped * 360
            }
        }
    }
    Text {
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        objectName: "ringPercent"
        anchors.centerIn: parent
        text: Math.round(ring.progress * 100) + "%"
        font.pixelSize: 9
        font.weight: Font.Bold
        color: AppColors.textPrimary
    }
}
