import QtQuick
import Tidelo.Paint

// What the app's buttons share, in plain Qt Quick (the first screen's buttons need none of Quick
// Controls): a label (`contentItem`, replaceable) inside the padding, a `background` that fills
// the button, hover and press states, a click by the pointer, or by Space, Enter or Return once
// reached with Tab, and `visualFocus` for the keyboard's focus (a click focuses the button
// without lighting its outline). AppButton and AppTextButton give it its looks.
Item {
    id: control

    property string text
    // The label's font: the application font unless set (`font.pixelSize: 13` on a button).
    property font font
    property color textColor: AppColors.textPrimary
    property real padding: 0
    property real leftPadding: padding
    property real rightPadding: padding
    property real topPadding: padding
    property real bottomPadding: padding
    readonly property real availableWidth: Math.max(0, width - leftPadding - rightPadding)
    readonly property real availableHeight: Math.max(0, height - topPadding - bottomPadding)
    property Item background: null
    property Item contentItem: label
    readonly property bool hovered: mouse.containsMouse
    readonly property bool pressed: mouse.pressed || _keyDown
    readonly property bool down: pressed
    readonly property bool visualFocus: FocusMode.keyboard && activeFocus && !_pointerFocus

    signal clicked()

    property bool _keyDown: false
    property bool _pointerFocus: false

    implicitWidth: Math.max(background ? background.implicitWidth : 0,
                            (contentItem ? contentItem.implicitWidth : 0) + leftPadding + rightPadding)
    implicitHeight: Math.max(background ? background.implicitHeight : 0,
                             (contentItem ? contentItem.implicitHeight : 0) + topPadding + bottomPadding)
    activeFocusOnTab: true
    onActiveFocusChanged: if (!activeFocus) { _pointerFocus = false; _keyDown = false; }

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: if (enabled) clicked()

    Keys.onSpacePressed: event => { if (!event.isAutoRepeat) control._keyDown = true; }
    Keys.onReleased: event => {
        if (event.key === Qt.Key_Space && !event.isAutoRepeat && control._keyDown) {
            control._keyDown = false;
            control.clicked();
        }
    }
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    function _place() {
        if (background) {
            background.parent = control;
            background.z = -1;
            background.x = 0;
            background.y = 0;
            background.width = Qt.binding(() => control.width);
            background.height = Qt.binding(() => control.height);
        }
        if (contentItem) {
            contentItem.parent = control;
            contentItem.x = Qt.binding(() => control.leftPadding);
            contentItem.y = Qt.binding(() => control.topPadding);
            contentItem.width = Qt.binding(() => control.availableWidth);
            contentItem.height = Qt.binding(() => control.availableHeight);
        }
    }
    onBackgroundChanged: _place()
    onContentItemChanged: _place()
    Component.onCompleted: _place()

    // The default label. A button given a label of its own leaves it hidden and empty, so it
    // lays out nothing (an emoji in the text would open the colour emoji font). Whether it is the
    // label is asked of contentItem, not of `visible`: on a page built while hidden (a tab
    // incubated in the background) `visible` is false, the text stayed empty and the button's
    // width was settled on that, so "保存" showed as "…".
    Text {
        id: label
        readonly property bool used: control.contentItem === label
        visible: used
        text: used ? control.text : ""
        font: control.font
        color: control.enabled ? control.textColor : AppColors.textDisabled
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onPressed: {
            control._pointerFocus = true;
            control.forceActiveFocus(Qt.MouseFocusReason);
        }
        onClicked: control.clicked()
    }
}
