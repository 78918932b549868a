import QtQuick
import QtQuick.Layouts
import Tidelo.Common

// One of the home tab's three small counters: a figure (with an optional unit) over its label.
Item {
    id: counter

    property string value
    property string unit
    property string label
    property color figureColor: AppColors.textPrimary

    implicitHeight: column.implicitHeight + 24

    BoxShadow {
        target: box
        radius: box.radius
    }
    Rectangle {
        id: box
        anchors.fill: parent
        radius: AppTheme.cardRadius
        color: AppColors.surface
    }

    Column {
        id: column
        anchors.centerIn: parent
        spacing: 4

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 2
            MonoText {
                objectName: "counterValue"
                Accessible.name: counter.value + counter.unit
                text: counter.value
                color: counter.figureColor
                font.pixelSize: 20
            }
            Text {
                anchors.baseline: parent.children[0].baseline
                visible: counter.unit.length > 0
                text: counter.unit
                color: AppColors.textHint
                font.pixelSize: 11
            }
        }
        EmojiText {
            objectName: "counterLabel"
            anchors.horizontalCenter: parent.horizontalCenter
            text: counter.label
            color: AppColors.textSecondary
            font.pixelSize: 12
        }
    }
}
