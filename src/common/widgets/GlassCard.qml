import QtQuick

// The standard white card: rounded 16, a faint shadow, content inside `padding` (16 all round by
// default) and 16 px of empty space below it, so cards stacked in a column are 16 apart.
//   GlassCard { Layout.fillWidth: true; padding: 22; ColumnLayout { width: parent.width ... } }
// A single child is given the card's inner width, and the card takes that child's height.
// Plain Qt Quick (a focus scope, as a pane is), so the first screen needs none of Quick Controls.
FocusScope {
    id: card

    // Space kept free below the card (part of its height).
    readonly property real bottomGap: 16
    property real padding: 16
    property real topPadding: padding
    property real leftPadding: padding
    property real rightPadding: padding
    property real bottomPadding: padding + bottomGap
    readonly property real availableWidth: Math.max(0, width - leftPadding - rightPadding)
    readonly property real availableHeight: Math.max(0, height - topPadding - bottomPadding)
    // The card's content, laid out inside the padding.
    default property alias contentData: content.data
    readonly property alias contentItem: content
    // The white box (the card without the gap below it).
    readonly property alias background: box
    // The content's only child, which sizes the card (null with none or several).
    readonly property Item fittedChild: content.children.length === 1 ? content.children[0] : null

    implicitWidth: (fittedChild ? fittedChild.implicitWidth : 0) + leftPadding + rightPadding
    implicitHeight: (fittedChild ? fittedChild.implicitHeight : 0) + topPadding + bottomPadding

    // A single content child follows the card's inner width.
    function _fitContent() {
        if (fittedChild)
            fittedChild.width = Qt.binding(() => card.availableWidth);
    }
    onFittedChildChanged: _fitContent()
    Component.onCompleted: _fitContent()

    BoxShadow {
        target: box
        radius: box.radius
        offsetY: 2
        blur: 12
    }
    Rectangle {
        id: box
        width: card.width
        height: card.height - card.bottomGap
        radius: AppTheme.cardRadius
        color: AppColors.surface
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.6)
    }
    Item {
        id: content
        x: card.leftPadding
        y: card.topPadding
        width: card.availableWidth
        height: card.availableHeight
    }
}
