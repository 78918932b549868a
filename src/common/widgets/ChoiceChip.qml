import QtQuick

// One pill of a group of choices (gender, activity, reminder style, interval): filled with the
// accent and white semi-bold text when selected, muted otherwise (a shade darker under the
// pointer). To a screen reader it is a radio button with its state, or a check box when
// `multiple`. Tab reaches the group once, at its selected pill (the first with none selected);
// the arrow keys move within the group and pick, as radio buttons do; Space or Enter picks the
// focused one. The group is the chips among the parent's children.
Rectangle {
    id: chip

    property string text
    property bool selected: false
    property bool multiple: false
    property real fontSize: 14
    property color idleTextColor: AppColors.textSecondary
    property color idleColor: AppColors.surfaceMuted
    readonly property bool isChoiceChip: true
    signal clicked()

    implicitWidth: label.implicitWidth + 28
    implicitHeight: 36
    radius: height / 2
    color: selected ? AppColors.primary : mouse.containsMouse ? AppColors.divider : idleColor
    Behavior on color { ColorAnimation { duration: 150 } }

    function _group() {
        const all = parent ? parent.children : [];
        const out = [];
        for (let i = 0; i < all.length; ++i) {
            if (all[i].isChoiceChip === true && all[i].visible)
                out.push(all[i]);
        }
        return out;
    }
    function _tabStop() {
        if (multiple)
            return true;
        const group = _group();
        const current = group.find(c => c.selected);
        return current ? current === chip : group[0] === chip;
    }
    function _move(by) {
        const group = _group();
        const at = group.indexOf(chip);
        if (at < 0 || group.length === 0)
            return;
        const next = group[(at + by + group.length) % group.length];
        next.forceActiveFocus(Qt.TabFocusReason);
        if (!multiple)
            next.clicked();
    }

    // Recomputed when the selection changes (the bound `selected` of every chip of the group).
    activeFocusOnTab: selected || _tabStop()
    Keys.onReturnPressed: chip.clicked()
    Keys.onEnterPressed: chip.clicked()
    Keys.onSpacePressed: event => { if (!event.isAutoRepeat) chip.clicked(); }
    Keys.onLeftPressed: _move(-1)
    Keys.onUpPressed: _move(-1)
    Keys.onRightPressed: _move(1)
    Keys.onDownPressed: _move(1)

    Accessible.role: multiple ? Accessible.CheckBox : Accessible.RadioButton
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.focusable: true
    Accessible.onPressAction: chip.clicked()
    Accessible.onToggleAction: chip.clicked()

    Text {
        id: label
        anchors.centerIn: parent
        text: chip.text
        font.pixelSize: chip.fontSize
        font.weight: chip.selected ? AppTheme.demiBold : Font.Normal
        color: chip.selected ? "#FFFFFF" : chip.idleTextColor
        Behavior on color { ColorAnimation { duration: 150 } }
    }
    FocusRing { radius: chip.radius + 3 }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: chip.clicked()
    }
}
