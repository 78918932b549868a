import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts

// One page of the questionnaire: its content in a scrolling column, 24 px from the sides.
Flickable {
    id: step

    default property alias content: column.data

    contentWidth: width
    contentHeight: column.implicitHeight + 16
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {}

    ColumnLayout {
        id: column
        x: 24
        y: 16
        width: step.width - 48
        spacing: 0
    }
}
