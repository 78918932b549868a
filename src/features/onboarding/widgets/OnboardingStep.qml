import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tidelo.Common

// One page of the questionnaire: its content in a scrolling column, 24 px from the sides, or in
// a wide window the tabs' centred column (a phone page stretched to 1400 px reads badly).
Flickable {
    id: step

    default property alias content: column.data

    contentWidth: width
    contentHeight: column.implicitHeight + 16
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: AppScrollBar {}

    ColumnLayout {
        id: column
        x: Math.max(24, AppTheme.columnX(step.width))
        y: 16
        width: Math.min(step.width - 48, AppTheme.columnWidth(step.width))
        spacing: 0
    }
}
