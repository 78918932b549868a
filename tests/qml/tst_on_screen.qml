import QtQuick
import QtQuick.Controls
import QtTest
import Tidelo

// OnScreen.shown, and the endless animations that depend on it: none may run where nobody can see
// it, because one running animation keeps the whole window drawing frames.
TestCase {
    id: test
    name: "OnScreen"
    when: windowShown

    Component {
        id: windowComponent
        Window {
            visible: true
            width: 400
            height: 600
            property alias stack: stack
            readonly property alias probeShown: probe.shown
            Item {
                id: probe
                readonly property bool shown: OnScreen.shown
            }
            StackView {
                id: stack
                anchors.fill: parent
            }
        }
    }
    // A page with a nested item and a repeating timer inside that item.
    Component {
        id: pageComponent
        Item {
            readonly property bool shown: OnScreen.shown
            property alias inner: inner
            property alias timer: timer
            Item {
                id: inner
                readonly property bool shown: OnScreen.shown
                Timer {
                    id: timer
                    interval: 60000
                    repeat: true
                    running: OnScreen.shown
                }
            }
        }
    }
    Component {
        id: holderComponent
        Item {
            width: 400
            height: 600
        }
    }

    function makeWindow() {
        const win = createTemporaryObject(windowComponent, test);
        verify(win);
        // The platform reports the new window exposed a little after it is shown.
        tryVerify(() => win.probeShown);
        return win;
    }

    function test_follows_the_item_its_page_and_its_window() {
        const win = makeWindow();
        const page = win.stack.push(pageComponent, {}, StackView.Immediate);
        verify(page.shown && page.inner.shown && page.timer.running);

        page.inner.visible = false;
        verify(page.shown);
        verify(!page.inner.shown && !page.timer.running);
        page.inner.visible = true;
        verify(page.inner.shown && page.timer.running);

        // A route pushed over the page hides it; popping it shows the page again.
        win.stack.push(holderComponent, {}, StackView.Immediate);
        tryVerify(() => !page.shown && !page.inner.shown && !page.timer.running);
        win.stack.pop(StackView.Immediate);
        tryVerify(() => page.shown && page.timer.running);

        win.showMinimized();
        tryVerify(() => !page.shown && !page.timer.running);
        win.showNormal();
        tryVerify(() => page.shown && page.timer.running);

        win.visible = false;
        tryVerify(() => !page.shown && !page.timer.running);
        win.visible = true;
        tryVerify(() => page.shown && page.timer.running);
    }

    function test_an_item_outside_any_window_is_not_shown() {
        const page = createTemporaryObject(pageComponent, null);
        verify(!page.shown && !page.inner.shown && !page.timer.running);
        const win = makeWindow();
        page.parent = win.contentItem;
        verify(page.shown && page.timer.running);
        page.parent = null;
        verify(!page.shown && !page.timer.running);
    }

    Component {
        id: streakComponent
        StreakDisplay { todayDone: false }
    }
    Component {
        id: slotComponent
        SlotItem { width: 300; time: "10:00"; ml: 250; slotState: "near" }
    }
    Component {
        id: typingComponent
        TypingIndicator {}
    }
    Component {
        id: waitingCardComponent
        StreamingTextCard { width: 360 }
    }

    function test_endless_animations_run_only_on_screen_data() {
        return [
            { tag: "streak shake", component: streakComponent, name: "streakShake" },
            { tag: "near slot pulse", component: slotComponent, name: "slotPulse" },
            { tag: "typing dots", component: typingComponent, name: "typingDots" },
            { tag: "plan waiting dots", component: waitingCardComponent, name: "dotsAnimation" },
            { tag: "plan waiting tips", component: waitingCardComponent, name: "tipTimer" },
            { tag: "plan waiting spinner", component: waitingCardComponent, name: "badgeSpinner" }
        ];
    }

    function test_endless_animations_run_only_on_screen(data) {
        const win = makeWindow();
        const holder = win.stack.push(holderComponent, {}, StackView.Immediate);
        const widget = createTemporaryObject(data.component, holder);
        verify(widget);
        const animation = findChild(widget, data.name);
        verify(animation, "no " + data.name);
        verify(animation.running);

        holder.visible = false;  // what the shell does to a tab that is not selected
        verify(!animation.running);
        holder.visible = true;
        verify(animation.running);

        win.visible = false;
        tryVerify(() => !animation.running);
        win.visible = true;
        tryVerify(() => animation.running);
    }

    function test_decorative_animations_rest_while_nobody_uses_the_app_data() {
        return [
            { tag: "streak shake", component: streakComponent, name: "streakShake" },
            { tag: "near slot pulse", component: slotComponent, name: "slotPulse" }
        ];
    }

    function test_decorative_animations_rest_while_nobody_uses_the_app(data) {
        const win = makeWindow();
        const holder = win.stack.push(holderComponent, {}, StackView.Immediate);
        const widget = createTemporaryObject(data.component, holder);
        const animation = findChild(widget, data.name);
        verify(animation.running);
        try {
            UserPresence.quietAfter = 150;
            tryVerify(() => !UserPresence.recent && !animation.running);
            mouseMove(holder, 20, 20);
            verify(UserPresence.recent && animation.running);
            tryVerify(() => !animation.running);
            keyClick(Qt.Key_Shift);
            verify(animation.running);
        } finally {
            UserPresence.quietAfter = 0;
        }
        verify(UserPresence.recent && animation.running);
    }
}
