import QtQuick
import QtTest
import Tidelo

// The app's buttons are plain Qt Quick items: they must still click once per press, by the
// pointer and by the keys, show the keyboard's focus only when it came from the keyboard, and
// stay silent and grey while disabled.
TestCase {
    id: test
    name: "Buttons"
    when: windowShown
    visible: true  // the buttons are drawn and clicked inside the test case
    width: 400
    height: 300

    Component {
        id: filled
        AppButton { text: "保存"; property int clicks: 0; onClicked: clicks++ }
    }
    Component {
        id: textOnly
        AppTextButton { text: "取消"; property int clicks: 0; onClicked: clicks++ }
    }
    Component {
        id: custom
        AppButton {
            text: "提醒"
            contentItem: Rectangle { objectName: "customContent"; implicitWidth: 50; implicitHeight: 20 }
        }
    }

    // Keys and focus need the window to be the active one.
    function initTestCase() {
        test.Window.window.requestActivate();
        tryVerify(() => test.Window.window.active);
    }

    function make(component) {
        const button = createTemporaryObject(component, test, { x: 20, y: 20 });
        verify(button);
        return button;
    }

    function test_clicks_data() {
        return [
            { tag: "filled, pointer", component: filled, key: 0 },
            { tag: "filled, Space", component: filled, key: Qt.Key_Space },
            { tag: "filled, Return", component: filled, key: Qt.Key_Return },
            { tag: "filled, Enter", component: filled, key: Qt.Key_Enter },
            { tag: "text, pointer", component: textOnly, key: 0 },
            { tag: "text, Space", component: textOnly, key: Qt.Key_Space }
        ];
    }
    function test_clicks(data) {
        const button = make(data.component);
        const ring = findChild(button, "focusRing");
        if (data.key === 0) {
            mouseClick(button);
            verify(button.activeFocus, "a click focuses the button");
            verify(!button.visualFocus && !ring.visible, "but lights no outline");
            // Nor when the focus comes back without the keyboard, as after a sheet the click
            // opened is closed.
            const other = make(textOnly);
            other.forceActiveFocus();
            button.forceActiveFocus();
            verify(button.activeFocus && !ring.visible, "focus given back lights no outline");
        } else {
            keyClick(Qt.Key_Tab);  // the keyboard in use
            button.forceActiveFocus(Qt.TabFocusReason);
            verify(button.visualFocus && ring.visible, "reached by the keyboard, it is outlined");
            keyPress(data.key);
            // Space presses and clicks on release; Return and Enter click at once.
            compare(button.down, data.key === Qt.Key_Space);
            keyRelease(data.key);
        }
        compare(button.clicks, 1);
        verify(!button.down);
    }

    function test_disabled_button_does_nothing() {
        const button = make(filled);
        button.enabled = false;
        mouseClick(button);
        button.forceActiveFocus(Qt.TabFocusReason);
        keyClick(Qt.Key_Space);
        keyClick(Qt.Key_Return);
        compare(button.clicks, 0);
        compare(String(button.contentItem.color), String(AppColors.textDisabled));
    }

    // A label given in place of the default one is the only one shown, inside the padding, and
    // sizes the button.
    function test_custom_content() {
        const button = make(custom);
        const content = findChild(button, "customContent");
        compare(button.contentItem, content);
        compare(content.parent, button);
        compare(content.x, button.leftPadding);
        compare(content.y, button.topPadding);
        compare(button.implicitWidth, 50 + button.leftPadding + button.rightPadding);
        compare(button.implicitHeight, 20 + button.topPadding + button.bottomPadding);
        // The default label stays hidden and empty: it lays out nothing (an emoji in the
        // button's text would load the colour emoji font).
        for (let i = 0; i < button.children.length; ++i) {
            const child = button.children[i];
            if (child.text !== undefined)
                verify(!child.visible && child.text === "", "the default label is hidden and empty");
        }
    }
}
