import QtQuick
import QtQuick.Controls
import QtTest
import Tidelo
import TideloTest

// The community tab on a real UserProvider, HeartProvider and PlazaProvider (temporary store, fake
// clock, signed out: no contact ever reaches a backend).
TestCase {
    id: test
    name: "CommunityScreen"
    when: windowShown
    visible: true
    width: 480
    height: 1800

    Component {
        id: fixtureComponent
        UserFixture {}
    }
    Component {
        id: screenComponent
        CommunityScreen { anchors.fill: parent }
    }

    // `contacts`: care contacts to store first; `at`: [year, month, day] (default Thursday 2026-03-05).
    function makeUser(contacts, at) {
        const user = fixtureComponent.createObject(test);
        if (at)
            user.setNow(at[0], at[1], at[2], 15, 0);
        user.setProfile({ weight: 60, dailyGoalMl: 2000 });
        user.load();
        for (const contact of contacts || [])
            user.addCareContact(contact);
        return user;
    }
    function makeScreen(user) {
        const screen = createTemporaryObject(screenComponent, test, Object.assign(user.given(["userProvider", "backendApi", "tasks"]), {
            communityController: user.communityController()
        }));
        verify(screen);
        tryCompare(screen.communityController, "loaded", true);
        verify(!child(screen, "loadingSpinner").visible);
        waitForRendering(screen);
        return screen;
    }
    function child(item, name) {
        const found = findChild(item, name);
        verify(found, "no " + name);
        return found;
    }
    function toastTexts(screen) {
        const overlay = screen.Overlay.overlay;
        const found = [];
        for (let i = 0; i < overlay.children.length; ++i)
            if (overlay.children[i].objectName === "appToast")
                found.push(overlay.children[i].kind + ":" + overlay.children[i].message);
        return found;
    }
    function cleanup() {
        const overlay = test.Overlay.overlay;
        for (let i = overlay.children.length - 1; i >= 0; --i)
            if (overlay.children[i].objectName === "appToast")
                overlay.children[i].destroy();
        wait(0);
    }

    readonly property var family: [
        { id: "mom", name: "妈妈", relationship: "family", todayMl: 0 },
        { id: "li", name: "小李", relationship: "friend", todayMl: 1700 },
        { id: "wang", name: "老王", relationship: "friend", todayMl: 2000 }
    ]

    function test_contacts_show_their_status() {
        const screen = makeScreen(makeUser(family));
        verify(!child(screen, "noContactsHint").visible);
        const expected = [
            { id: "mom", label: "妈妈（家人）", status: "⚠ 还没开始喝", dot: "#ef5350", ring: "0%", button: "提醒喝水", pulse: true, arc: false },
            { id: "li", label: "小李（朋友）", status: "⚠ 仅喝了 1700ml", dot: "#ffa726", ring: "85%", button: "发送爱心", pulse: false, arc: true },
            { id: "wang", label: "老王（朋友）", status: "✓ 已喝 2000ml", dot: "#66bb6a", ring: "100%", button: "发送爱心", pulse: false, arc: true }
        ];
        for (const e of expected) {
            const card = child(screen, "contactCard_" + e.id);
            compare(child(card, "contactLabel").text, e.label);
            compare(child(card, "statusText").text, e.status);
            compare(String(child(card, "statusDot").color), e.dot, e.id);
            compare(child(card, "ringPercent").text, e.ring, e.id);
            compare(child(card, "ringArc").visible, e.arc, e.id);
            compare(child(card, "remindButton").label, e.button, e.id);
            compare(card.pulsing, e.pulse, e.id);
            // Only a card that pulses animates: any running animation redraws the window.
            compare(child(card, "remindPulse").running, e.pulse, e.id);
        }
        // Today's goal is not met: the flame shakes, and stops with everything else once the page
        // is hidden.
        const shake = child(screen, "streakShake");
        verify(shake.running);
        screen.visible = false;
        verify(!shake.running);
        verify(!child(child(screen, "contactCard_mom"), "remindPulse").running);
        screen.visible = true;
        verify(shake.running);
        verify(child(child(screen, "contactCard_mom"), "remindPulse").running);
    }

    function test_no_contacts_shows_the_hint_and_an_empty_panel() {
        const screen = makeScreen(makeUser([]));
        verify(child(screen, "noContactsHint").visible);
        verify(child(screen, "addContactButton").visible);
        mouseClick(child(screen, "sendPanelToggle"));
        verify(child(screen, "sendPanel").visible);
        verify(findChild(screen, "chip_mom") === null);
        mouseClick(child(screen, "sendButton"));
        compare(toastTexts(screen), ["info:请先选择要提醒的人"]);
    }

    function test_card_nudge_sends_once_while_locked() {
        const user = makeUser(family);
        const screen = makeScreen(user);
        const card = child(screen, "contactCard_li");
        const button = child(card, "remindButton");
        mouseClick(button);
        mouseClick(button);
        compare(button.label, "✓ 已提醒");
        verify(!card.pulsing);
        user.settle();
        compare(user.careRecords(), ["小李: 提醒你喝水 💧"]);
        tryVerify(() => toastTexts(screen).indexOf("success:关怀已发送") >= 0);
        // The lock runs out after 3 seconds and the button reads as before.
        tryCompare(button, "label", "发送爱心", 5000);
    }

    // "✓ 已提醒" is white on its green fill, also while the pointer stays on the button: the
    // pixels beside the text are green and opaque, those under the text mostly white.
    function test_reminded_button_shows_its_green_fill() {
        const screen = makeScreen(makeUser(family));
        const button = child(child(screen, "contactCard_li"), "remindButton");
        mouseClick(button);
        mouseMove(button, button.width / 2, button.height / 2);
        compare(button.label, "✓ 已提醒");
        waitForRendering(screen);
        let image = null;
        verify(button.grabToImage(result => image = QmlTest.keep(result)));
        tryVerify(() => image !== null);
        const edge = image.pixel(Math.round(image.width * 0.06) + 2, Math.round(image.height / 2));
        verify(edge.a > 0.9 && edge.g > edge.r + 0.15 && edge.g > edge.b + 0.15, "no green fill: " + edge);
        let white = 0;
        for (let x = Math.round(image.width * 0.3); x < image.width * 0.7; ++x) {
            const p = image.pixel(x, Math.round(image.height / 2));
            if (p.r > 0.9 && p.g > 0.9 && p.b > 0.9)
                ++white;
        }
        verify(white > 0, "no white text on the fill");
    }

    // "删除联系人" asks first; cancelling keeps the contact, confirming removes it here and in the store.
    function test_remove_contact_after_confirming() {
        const user = makeUser(family);
        const screen = makeScreen(user);
        const overlay = screen.Overlay.overlay;
        const openDialog = () => {
            mouseClick(child(child(screen, "contactCard_li"), "removeContactButton"));
            tryVerify(() => findChild(overlay, "confirmButton") !== null && findChild(overlay, "confirmButton").visible);
            compare(findChild(overlay, "confirmMessage").text, "删除后，你和小李将不再看到对方的饮水情况。确定删除吗？");
        };
        openDialog();
        mouseClick(findChild(overlay, "cancelButton"));
        tryVerify(() => findChild(overlay, "confirmButton") === null || !findChild(overlay, "confirmButton").visible);
        user.settle();
        verify(findChild(screen, "contactCard_li") !== null);

        openDialog();
        mouseClick(findChild(overlay, "confirmButton"));
        tryVerify(() => findChild(screen, "contactCard_li") === null);
        tryVerify(() => toastTexts(screen).indexOf("success:已删除联系人") >= 0);
        compare(user.storedContacts(), ["妈妈/family/😊", "老王/friend/😊"]);
    }

    // The contacts are read again once a minute only while the tab can be seen.
    function test_contacts_refresh_only_while_shown() {
        const screen = makeScreen(makeUser(family));
        const timer = child(screen, "contactRefreshTimer");
        verify(timer.running);
        verify(timer.interval >= 60000);
        screen.visible = false;
        verify(!timer.running);
        screen.visible = true;
        verify(timer.running);
    }

    function test_group_send_to_the_selection() {
        const user = makeUser(family);
        const screen = makeScreen(user);
        const toggle = child(screen, "sendPanelToggle");
        verify(!child(screen, "sendPanel").visible);
        mouseClick(toggle);
        verify(child(screen, "sendPanel").visible);
        compare(child(screen, "messageField").text, "记得多喝水哦 💧");

        // Selected in reverse order; sent in the contact list's order.
        mouseClick(child(screen, "chip_wang"));
        mouseClick(child(screen, "chip_mom"));
        mouseClick(child(screen, "chip_li"));
        mouseClick(child(screen, "chip_li"));
        compare(screen.selectedIds, ["wang", "mom"]);
        child(screen, "messageField").text = "  晚上也要喝水  ";
        mouseClick(child(screen, "sendButton"));
        user.settle();
        compare(user.careRecords(), ["妈妈: 晚上也要喝水", "老王: 晚上也要喝水"]);
        tryCompare(child(screen, "sendPanel"), "visible", false);
        compare(screen.selectedIds, []);
        compare(child(screen, "messageField").text, "  晚上也要喝水  ");
        verify(toastTexts(screen).indexOf("success:已发送提醒") >= 0);

        // A blank message does nothing at all.
        mouseClick(toggle);
        mouseClick(child(screen, "chip_li"));
        child(screen, "messageField").text = "   ";
        mouseClick(child(screen, "sendButton"));
        user.settle();
        compare(user.careRecords().length, 2);
        verify(child(screen, "sendPanel").visible);
    }

    function test_joining_a_challenge_moves_it_to_in_progress() {
        const user = makeUser([]);
        const screen = makeScreen(user);
        compare(screen.communityController.joinedChallenges.length, 0);
        const discoverCount = screen.communityController.discoverChallenges.length;
        verify(discoverCount > 0);
        const first = screen.communityController.discoverChallenges[0];
        const firstId = first.id;
        const duration = first.durationDays;
        const card = child(screen, "challengeCard_" + firstId);
        const join = child(card, "joinButton");
        verify(join.enabled);
        mouseClick(join);
        user.settle();
        tryCompare(screen.communityController.joinedChallenges, "length", 1);
        compare(screen.communityController.discoverChallenges.length, discoverCount - 1);
        compare(screen.communityController.joinedChallenges[0].id, firstId);
        waitForRendering(screen);
        const joined = child(screen, "challengeCard_" + firstId);
        compare(child(joined, "progressText").text, "0 / " + duration + " 天");
        verify(!child(joined, "joinButton").visible);
    }

    function test_week_calendar_on_a_wednesday_at_the_goal() {
        const user = makeUser([], [2026, 3, 4]);
        user.drink(2000);
        const screen = makeScreen(user);
        const streak = child(screen, "streakDisplay");
        verify(streak.todayDone);
        verify(!child(streak, "streakShake").running);
        compare(child(streak, "streakCheer").text, "太棒了，继续保持！");
        const wednesday = child(child(streak, "weekDay_2"), "dayCell");
        compare(child(wednesday, "dayContent").text, "💧");
        compare(wednesday.border.width, 2);
        for (let i = 3; i < 7; ++i) {
            const cell = child(child(streak, "weekDay_" + i), "dayCell");
            compare(child(cell, "dayContent").text, String(4 + i - 2));
            compare(String(cell.border.color), "#e0e0e0");
        }
    }

    // The avatar badge's colour runs from the top-left to the bottom-right: points on the other
    // diagonal share one colour, the two ends differ (a left-to-right gradient fails both).
    function test_avatar_badge_gradient_is_diagonal_data() {
        return [
            { tag: "family", id: "mom", from: "#F48FB1", to: "#F06292" },
            { tag: "friend", id: "li", from: "#81C784", to: "#66BB6A" }
        ];
    }
    function test_avatar_badge_gradient_is_diagonal(data) {
        const screen = makeScreen(makeUser(family));
        const badge = child(child(screen, "contactCard_" + data.id), "avatarBadge");
        let image = null;
        verify(badge.grabToImage(result => image = QmlTest.keep(result)));
        tryVerify(() => image !== null);
        const w = image.width;
        const h = image.height;
        const near = (a, b) => Math.abs(a.r - b.r) < 0.02 && Math.abs(a.g - b.g) < 0.02 && Math.abs(a.b - b.b) < 0.02;
        const topRight = image.pixel(Math.round(w * 0.75), Math.round(h * 0.25));
        const bottomLeft = image.pixel(Math.round(w * 0.25), Math.round(h * 0.75));
        const topLeft = image.pixel(Math.round(w * 0.25), Math.round(h * 0.25));
        const bottomRight = image.pixel(Math.round(w * 0.75), Math.round(h * 0.75));
        verify(near(topRight, bottomLeft), topRight + " vs " + bottomLeft);
        verify(!near(topLeft, bottomRight), topLeft + " vs " + bottomRight);
        // Towards the start colour at the top-left, the end colour at the bottom-right.
        const from = Qt.color(data.from);
        const to = Qt.color(data.to);
        const dist = (a, b) => Math.abs(a.r - b.r) + Math.abs(a.g - b.g) + Math.abs(a.b - b.b);
        verify(dist(topLeft, from) < dist(topLeft, to), topLeft);
        verify(dist(bottomRight, to) < dist(bottomRight, from), bottomRight);
        // Round: the corners stay empty.
        verify(image.pixel(1, 1).a < 0.05);
    }
}
