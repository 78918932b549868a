import QtQuick
import QtQuick.Controls.Material

// The standard white card: rounded 16, a faint shadow, content inside `padding` (16 all round by
// default) and 16 px of empty space below it, so cards stacked in a column are 16 apart.
//   GlassCard { Layout.fillWidth: true; padding: 22; ColumnLayout { width: parent.width ... } }
// A single child is given the card's inner width.
Pane {
    id: card

    // Space kept free below the card (part of its height).
    readonly property real bottomGap: 16

    padding: 16
    bottomPadding: padding + bottomGap
    bottomInset: bottomGap

    // A single content child follows the card's inner width.
    function _fitContent() {
        if (contentChildren.length === 1)
            contentChildren[0].width = Qt.binding(() => card.availableWidth);
    }
    onContentChildrenChanged: _fitContent()
    Component.onCompleted: _fitContent()

    background: Item {
        BoxShadow {
            target: box
            radius: box.radius
            offsetY: 2
            blur: 12
        }
        Rectangle {
            id: box
            anchors.fill: parent
            radius: AppTheme.cardRadius
            color: AppColors.surface
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.6)
        }
    }
}
