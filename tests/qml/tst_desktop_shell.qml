import QtQuick
import QtQuick.Controls
import QtTest
import Tidelo
import TideloTest

// The app window at a phone width and at two desktop widths: which navigation shows, the one
// centred column every tab shares, sheets as dialogs, and the keyboard's ways around (tab keys,
// Ctrl+D, Escape, back keys) on a real core with an onboarded profile.
TestCase {
    id: test
    name: "DesktopShell"
    when: windowShown

    Component {
        id: mainComponent
        Main {}
    }

    // The app window at `width`, showing the shell with every tab built, focused for the keys.
    function startApp(width) {
        const fixture = QmlTest.createApp("onboarded");
        const win = createTemporaryObject(mainComponent, test, { app: fixture.app, width: width, height: 760 });
        verify(win);
        win.visible = true;
        fixture.app.start();
        tryCompare(win, "currentRoute", "/home", 10000);
        // The stack of routes is built right after the window's first frame.
        tryVerify(() => findChild(win.contentItem, "navigator") !== null, 5000, "the stack is built");
        const nav = findChild(win.contentItem, "navigator");
        const shell = nav.currentItem;
        tryVerify(() => [0, 1, 2, 3, 4].every(i => shell.page(i) !== null), 5000, "every tab is built");
        win.requestActivate();
        tryVerify(() => win.active);
        waitForRendering(win.contentItem);
        return { fixture: fixture, win: win, nav: nav, shell: shell };
    }

    function widths_data() {
        return [{ tag: "420", width: 420 }, { tag: "1000", width: 1000 }, { tag: "1400", width: 1400 }];
    }

    // Below 720 px the bottom bar; from there the rail on the left. Every tab's content is one
    // column of the same width, centred in the area beside the navigation.
    function test_navigation_and_column_data() { return widths_data(); }
    function test_navigation_and_column(data) {
        const s = startApp(data.width);
        const wide = data.width >= 720;
        const bar = findChild(s.shell, "bottomNavBar");
        const rail = findChild(s.shell, "sideNavBar");
        // Only the navigation that shows is built.
        compare(bar !== null && bar.visible, !wide);
        compare(rail !== null && rail.visible, wide);
        const area = s.shell.width - (wide ? rail.width : 0);
        const expected = Math.min(area, 640) - 32;
        const labels = ["首页", "安排", "AI 助手", "社区", "设置"];
        for (let i = 0; i < 5; ++i) {
            // Picked by a click on the navigation that shows.
            mouseClick(findChild(wide ? rail : bar, (wide ? "railItem" : "navItem") + i));
            compare(s.shell.currentIndex, i);
            const page = s.shell.page(i);
            verify(page.visible, labels[i]);
            const column = findChild(page, "contentColumn");
            verify(column, labels[i]);
            compare(column.width, expected, labels[i]);
            const left = column.mapToItem(page, 0, 0).x;
            fuzzyCompare(left + column.width / 2, page.width / 2, 1, labels[i] + " is centred");
            if (wide)
                fuzzyCompare(page.mapToItem(s.shell, 0, 0).x, rail.width, 0.5, labels[i] + " sits beside the rail");
            else
                compare(left, 16, labels[i]);
        }
        // The rail shows the bar's labels in the same order.
        if (wide) {
            for (let i = 0; i < 5; ++i)
                verify(findChild(rail, "railItem" + i).modelData.label === labels[i]);
        }
    }

    // Ctrl+D opens the quick-drink sheet from another tab; along the bottom edge on a phone
    // width, centred as a dialog in a wide window; Escape closes it.
    function test_quick_drink_sheet_or_dialog_data() { return widths_data(); }
    function test_quick_drink_sheet_or_dialog(data) {
        const s = startApp(data.width);
        keyClick(Qt.Key_3, Qt.ControlModifier);
        compare(s.shell.currentIndex, 2);
        keyClick(Qt.Key_D, Qt.ControlModifier);
        let content = null;
        tryVerify(() => (content = findChild(s.win.Overlay.overlay, "quickDrinkSheet")) !== null);
        const sheet = content.sheet;
        tryVerify(() => sheet.opened);
        const winWidth = s.win.contentItem.width;
        const winHeight = s.win.contentItem.height;
        if (data.width < 720) {
            verify(!sheet.asDialog);
            compare(sheet.width, winWidth);
            compare(sheet.y + sheet.height, winHeight);
            verify(findChild(sheet.contentItem, "modalDragHandle").visible);
        } else {
            verify(sheet.asDialog);
            compare(sheet.width, 520);
            fuzzyCompare(sheet.x + sheet.width / 2, winWidth / 2, 1);
            fuzzyCompare(sheet.y + sheet.height / 2, winHeight / 2, 1);
            verify(!findChild(sheet.contentItem, "modalDragHandle").visible);
            // Three tiles a row in a dialog of its own width, not across the window.
            verify(findChild(content, "presetTile0").width < 170);
        }
        // Still on the chat tab; nothing was recorded.
        compare(s.shell.currentIndex, 2);
        keyClick(Qt.Key_Escape);
        tryVerify(() => !sheet.visible);
        compare(s.shell.currentIndex, 2);
        compare(s.fixture.app.userProvider.todayMl, 0);
    }

    // Ctrl+1 … Ctrl+5 pick the tabs, whichever navigation shows; they do nothing on a page pushed
    // over the shell.
    function test_tab_keys() {
        const s = startApp(1000);
        for (const n of [5, 2, 4, 1, 3]) {
            keyClick(Qt.Key_0 + n, Qt.ControlModifier);
            compare(s.shell.currentIndex, n - 1);
            verify(s.shell.page(n - 1).visible);
        }
        AppNavigator.pushNamed(s.shell, "/history");
        tryCompare(s.nav, "busy", false);
        keyClick(Qt.Key_1, Qt.ControlModifier);
        compare(s.shell.currentIndex, 2);
    }

    // Escape, Alt+Left, Backspace and the mouse's back button leave a pushed page; Backspace in
    // a text field edits the text instead.
    function test_leaving_a_pushed_page_data() {
        return [
            { tag: "Escape", key: Qt.Key_Escape, modifiers: Qt.NoModifier },
            { tag: "Alt+Left", key: Qt.Key_Left, modifiers: Qt.AltModifier },
            { tag: "Backspace", key: Qt.Key_Backspace, modifiers: Qt.NoModifier },
            { tag: "mouse back button", key: 0 }
        ];
    }
    function test_leaving_a_pushed_page(data) {
        const s = startApp(1000);
        AppNavigator.pushNamed(s.shell, "/history");
        tryCompare(s.nav, "busy", false);
        compare(s.nav.depth, 2);
        if (data.key === 0)
            mouseClick(s.nav.currentItem, 200, 300, Qt.BackButton);
        else
            keyClick(data.key, data.modifiers);
        tryCompare(s.nav, "depth", 1);
        tryCompare(s.nav, "busy", false);
        verify(s.shell.visible);
        // On the shell itself these keys leave nothing.
        keyClick(data.key === 0 ? Qt.Key_Escape : data.key, data.key === 0 ? Qt.NoModifier : data.modifiers);
        compare(s.nav.depth, 1);
        compare(s.win.currentRoute, "/home");
    }

    function test_backspace_in_a_text_field_stays_on_the_page() {
        const s = startApp(1000);
        keyClick(Qt.Key_4, Qt.ControlModifier);
        const community = s.shell.page(3);
        tryCompare(community.communityController, "loaded", true);
        mouseClick(findChild(community, "addContactButton"));
        tryCompare(s.nav, "busy", false);
        compare(s.nav.depth, 2);
        const field = s.nav.currentItem.codeField;
        field.forceActiveFocus();
        keyClick(Qt.Key_A);
        keyClick(Qt.Key_B);
        keyClick(Qt.Key_Backspace);
        compare(field.text.length, 1);
        compare(s.nav.depth, 2);
        keyClick(Qt.Key_Escape);
        tryCompare(s.nav, "depth", 1);
    }

    // A button reached by the keyboard shows an outline and Enter presses it; in the quick-drink
    // sheet Tab walks the "管理杯子" chip and the tiles, and Space records the focused tile.
    function test_keyboard_focus_and_activation() {
        const s = startApp(420);
        const home = s.shell.page(0);
        const button = findChild(home, "drinkButton");
        const ring = findChild(button, "focusRing");
        verify(!ring.visible);
        keyClick(Qt.Key_Tab);  // the keyboard in use
        button.forceActiveFocus(Qt.TabFocusReason);
        verify(ring.visible, "the focused button is outlined");
        keyClick(Qt.Key_Return);
        let content = null;
        tryVerify(() => (content = findChild(s.win.Overlay.overlay, "quickDrinkSheet")) !== null);
        tryVerify(() => content.sheet.opened);
        keyClick(Qt.Key_Tab);
        const chip = findChild(content, "manageChip");
        verify(chip.activeFocus, "Tab reaches the chip first");
        verify(findChild(chip, "focusRing").visible);
        keyClick(Qt.Key_Tab);
        keyClick(Qt.Key_Tab);
        const tile = findChild(content, "presetTile1");
        verify(tile.activeFocus, "then the tiles in order");
        compare(content.selectedIndex, 1);
        keyClick(Qt.Key_Space);
        tryVerify(() => findChild(s.win.Overlay.overlay, "quickDrinkSheet") === null);
        tryCompare(s.fixture.app.userProvider, "todayMl", 500);
    }

    // The wheel turns the chat's suggestion chips sideways at a phone width, so the last one
    // comes into view.
    function test_wheel_scrolls_the_suggestion_chips() {
        const s = startApp(420);
        keyClick(Qt.Key_3, Qt.ControlModifier);
        const chat = s.shell.page(2);
        const chips = findChild(chat, "suggestionChips");
        tryVerify(() => chips.visible && chips.count === 4, 5000);
        waitForRendering(chips);
        verify(chips.contentWidth > chips.width, "the row is wider than the window");
        const start = chips.contentX;
        mouseWheel(chips, chips.width / 2, chips.height / 2, 0, -240);
        verify(chips.contentX > start, "the wheel moved the row");
        for (let i = 0; i < 10; ++i)
            mouseWheel(chips, chips.width / 2, chips.height / 2, 0, -240);
        fuzzyCompare(chips.contentX, chips.contentWidth - chips.width + chips.rightMargin, 1, "stops at the end");
    }

    // The chat's back arrow files a due summary (the chat's own tests cover when one is due) and
    // goes to the home tab; so does the settings' arrow.
    function test_back_arrows_go_home_data() {
        return [{ tag: "chat", index: 2 }, { tag: "settings", index: 4 }];
    }
    function test_back_arrows_go_home(data) {
        const s = startApp(1000);
        keyClick(Qt.Key_1 + data.index, Qt.ControlModifier);
        compare(s.shell.currentIndex, data.index);
        const page = s.shell.page(data.index);
        mouseClick(findChild(page, "backButton"));
        compare(s.shell.currentIndex, 0);
        verify(s.shell.page(0).visible);
        compare(s.nav.depth, 1);
    }

    // The chat's "前往设置 →" (under a key error) opens the settings tab scrolled to its AI card.
    function test_the_chat_leads_to_the_settings_ai_card() {
        const s = startApp(1000);
        keyClick(Qt.Key_3, Qt.ControlModifier);
        const settings = s.shell.page(4);
        const cardTop = () => settings.aiCard.mapToItem(settings, 0, 0).y;
        verify(cardTop() > settings.height, "the card starts below the fold: " + cardTop());
        s.shell.page(2).openSettings();
        compare(s.shell.currentIndex, 4);
        verify(settings.visible);
        verify(cardTop() >= 0 && cardTop() < settings.height, "the card is in view: " + cardTop());
    }
}
