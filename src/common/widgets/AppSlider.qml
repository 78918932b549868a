import QtQuick
import QtQuick.Controls.Material

// The app's slider: a 4 px track, accent on the active part and the light accent on the rest,
// an accent thumb with a faint accent halo while pressed or focused by the keyboard. The arrow
// keys move it by one step on the grid of `stepSize` from `from` (a value between two steps goes
// to the next one, so a goal of 2275 in 50s moves to 2300), Page Up/Down by ten, Home/End to the
// ends; each key move is reported by moved(), as a drag is. Name it where it is used
// (Accessible.name: "每日目标").
Slider {
    id: control

    function stepBy(steps) {
        const step = stepSize > 0 ? stepSize : (to - from) / 100;
        const at = (value - from) / step;
        const index = steps > 0 ? Math.floor(at + 1e-6) + steps : Math.ceil(at - 1e-6) + steps;
        const next = Math.min(Math.max(from + index * step, Math.min(from, to)), Math.max(from, to));
        if (next !== value) {
            value = next;
            moved();
        }
    }
    function moveTo(target) {
        if (target !== value) {
            value = target;
            moved();
        }
    }

    Keys.onLeftPressed: stepBy(-1)
    Keys.onDownPressed: stepBy(-1)
    Keys.onRightPressed: stepBy(1)
    Keys.onUpPressed: stepBy(1)
    Keys.onPressed: event => {
        if (event.key === Qt.Key_PageUp) stepBy(10);
        else if (event.key === Qt.Key_PageDown) stepBy(-10);
        else if (event.key === Qt.Key_Home) moveTo(from);
        else if (event.key === Qt.Key_End) moveTo(to);
        else return;
        event.accepted = true;
    }
    Accessible.onIncreaseAction: stepBy(1)
    Accessible.onDecreaseAction: stepBy(-1)

    background: Item {
        x: control.leftPadding
        y: control.topPadding + control.availableHeight / 2 - height / 2
        implicitWidth: 200
        implicitHeight: 4
        width: control.availableWidth
        height: 4

        Rectangle {
            anchors.fill: parent
            radius: 2
            color: AppColors.primaryLight
        }
        Rectangle {
            objectName: "activeTrack"
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: control.enabled ? AppColors.primary : AppColors.textHint
        }
    }

    handle: Item {
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + control.availableHeight / 2 - height / 2
        implicitWidth: 20
        implicitHeight: 20

        Rectangle {
            anchors.centerIn: parent
            width: 48
            height: 48
            radius: 24
            color: AppColors.sliderOverlay
            visible: control.pressed || control.visualFocus
        }
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: control.enabled ? AppColors.primary : AppColors.textHint
        }
    }
}
