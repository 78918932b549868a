import QtQuick
import QtQuick.Layouts

// A tab's scrolling content: one column of at most AppTheme.contentMaxWidth, centred, 16 px from
// the top and the sides on a phone-sized window, with a vertical scroll bar. Its children are laid
// out by the column (Layout.fillWidth and the margins work as in a ColumnLayout):
//     AppScrollColumn { objectName: "homeScroller"; GlassCard { Layout.fillWidth: true } }
Flickable {
    id: scroller

    default property alias content: column.data
    readonly property alias column: column
    // Space below the last child.
    property real bottomPadding: 16

    contentWidth: width
    contentHeight: column.implicitHeight + column.y + bottomPadding
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    // The scroll bar shows while the column moves or the pointer is over it, so it is built
    // then, the first time: the first frame needs none of Quick Controls.
    property Item _scrollBar: null
    function _attachScrollBar() {
        if (_scrollBar)
            return;
        const component = AppDialogs.componentOf("AppScrollBar.qml");
        _scrollBar = component.createObject(scroller, { flickable: scroller });
    }
    // Built after the event that asks for it has been handled, not in the middle of delivering
    // it: a pointer press must reach what it was aimed at.
    onMovementStarted: if (!_scrollBar) Qt.callLater(_attachScrollBar)
    onContentYChanged: if (!_scrollBar && contentY !== 0) Qt.callLater(_attachScrollBar)
    HoverHandler { onHoveredChanged: if (hovered && !scroller._scrollBar) Qt.callLater(scroller._attachScrollBar) }

    ColumnLayout {
        id: column
        objectName: "contentColumn"
        x: AppTheme.columnX(scroller.width)
        y: 16
        width: AppTheme.columnWidth(scroller.width)
        spacing: 0
    }
}
