import QtQuick
import QtQuick.Controls
import QtTest
import Tidelo
import TideloTest

// The home tab on a real UserProvider (temporary store, fake clock at 2026-03-05 09:00).
TestCase {
    id: test
    name: "HomeScreen"
    when: windowShown
    visible: true  // the screens are drawn and clicked inside the test case
    width: 420
    height: 860

    Component {
        id: fixtureComponent
        UserFixture {}
    }
    Component {
        id: screenComponent
        HomeScreen { anchors.fill: parent }
    }

    // Fixtures live as long as the test case, so screens never outlive their provider.
    // `at`: [year, month, day, hour, minute] of the first load (2026-03-05 09:00 otherwise).
    function makeUser(profile, at) {
        const user = fixtureComponent.createObject(test);
        if (at)
            user.setNow(at[0], at[1], at[2], at[3], at[4]);
        if (profile)
            user.setProfile(profile);
        user.load();
        return user;
    }
    // The screen once its first frame is out: this month's calendar and the drink rows are
    // built after it.
    function makeScreen(user) {
        const screen = createTemporaryObject(screenComponent, test, user.given(["userProvider", "homeController"]));
        verify(screen);
        tryVerify(() => findChild(screen, "calendarGrid") !== null, 5000, "the calendar is built");
        const rows = user.userProvider.logModel.count;
        if (rows > 0)
            tryVerify(() => findChild(screen, "logRow" + (rows - 1)) !== null, 5000, "the rows are built");
        return screen;
    }
    function child(item, name) {
        const found = findChild(item, name);
        verify(found, "no " + name);
        return found;
    }
    function cleanup() {
        Snacks.hide();
    }

    function test_empty_day() {
        const user = makeUser({ nickname: "" });
        const screen = makeScreen(user);
        compare(child(screen, "greetingText").text, "👋 早上好，用户");
        compare(child(screen, "dateText").text, "2026年3月5日");
        compare(child(screen, "percentText").text, "今日 0%");
        compare(child(screen, "goalText").text, "目标 2300ml");
        // The remaining amount counts up from 0 to what is left.
        tryCompare(child(screen, "remainingText"), "text", "还差 2300ml");
        verify(child(screen, "emptyState").visible);
        verify(!child(screen, "logRows").visible);
        verify(!child(screen, "totalBadge").visible);
        const emptyButton = child(screen, "emptyDrinkButton");
        compare(emptyButton.text, "💧 立即打卡");
        const card = child(screen, "drinkListCard");
        fuzzyCompare(emptyButton.mapToItem(card, 0, 0).x + emptyButton.width / 2, card.width / 2, 1);
        compare(child(child(screen, "logCounter"), "counterValue").text, "0");
        compare(child(child(screen, "amountCounter"), "counterValue").text, "0");
        compare(child(screen, "streakText").text, "🔥 连续 0 天");
        compare(child(screen, "monthHitText").text, "本月 0 天达标");
        compare(child(screen, "versionLabel").text, "v2.5.1");
    }

    function test_greeting_by_hour_data() {
        return [
            { tag: "11:59", hour: 11, minute: 59, greeting: "👋 早上好，小润" },
            { tag: "12:00", hour: 12, minute: 0, greeting: "👋 下午好，小润" },
            { tag: "18:00", hour: 18, minute: 0, greeting: "👋 晚上好，小润" }
        ];
    }
    function test_greeting_by_hour(data) {
        const user = makeUser({ nickname: "小润" });
        user.setNow(2026, 3, 5, data.hour, data.minute);
        const screen = makeScreen(user);
        compare(child(screen, "greetingText").text, data.greeting);
    }

    // 1990 of 2000 rounds to 100 %: the badge is done, the ring is not full and nothing is
    // celebrated; reaching the goal celebrates, and so does every later change while it is met.
    function test_badge_rounding_and_celebration() {
        const user = makeUser({ dailyGoalMl: 2000 });
        const screen = makeScreen(user);
        user.drink(1990);
        tryCompare(child(screen, "metBadge"), "scale", 1);
        verify(!child(screen, "percentBadge").visible);
        verify(child(screen, "progressRing").progress < 1);
        verify(!screen.celebration.running);

        user.drink(10);
        verify(screen.celebration.running, "reaching the goal celebrates");
        tryVerify(() => child(screen, "heroCard").scale > 1.0, 600, "the hero card grows");
        tryVerify(() => !screen.celebration.running, 2000);
        compare(child(screen, "heroCard").scale, 1);

        user.drink(100);
        verify(screen.celebration.running, "a later change while met celebrates again");
    }

    function test_drink_list_newest_highlighted() {
        const user = makeUser({ dailyGoalMl: 2000 });
        user.drink(250, "水杯", "💧");
        user.advanceMs(3600 * 1000);
        user.drink(500, "大杯", "🥤");
        user.advanceMs(1800 * 1000);
        user.drink(300, "咖啡", "☕");
        const screen = makeScreen(user);
        verify(!findChild(screen, "emptyState"), "a day with drinks has no invitation");
        compare(child(screen, "totalText").text, "共 1050ml");
        const rows = [child(screen, "logRow0"), child(screen, "logRow1"), child(screen, "logRow2")];
        compare(child(rows[0], "logTime").text, "09:00");
        compare(child(rows[0], "logDescription").text, "水杯");
        compare(child(rows[1], "logTime").text, "10:00");
        compare(child(rows[2], "logAmount").text, "+300ml");
        compare(child(rows[0], "logBadgeText").text, "✓");
        compare(child(rows[1], "logBadgeText").text, "✓");
        compare(child(rows[2], "logBadgeText").text, "最新");
        compare(child(child(screen, "logCounter"), "counterValue").text, "3");
        compare(child(child(screen, "amountCounter"), "counterValue").text, "1050");
        compare(child(screen, "percentText").text, "今日 53%");
        // Rows come in one after the other: by the end every row is in place.
        tryCompare(rows[2], "opacity", 1);
    }

    function test_february_2026_has_four_rows() {
        const user = makeUser({ dailyGoalMl: 2000 }, [2026, 2, 10, 9, 0]);
        const screen = makeScreen(user);
        compare(screen.homeController.calendarRows, 4);
        const grid = child(screen, "calendarGrid");
        waitForRendering(grid);
        // The 1st is a Sunday: no empty cell, the 1st in the first column, the 28th ends row 4.
        verify(!findChild(grid, "emptyCell"));
        const first = child(grid, "day1");
        const last = child(grid, "day28");
        compare(first.x, 0);
        compare(last.x, 6 * (first.width + 4));
        compare(last.y - first.y, 3 * (first.height + 4));
    }

    function test_calendar_today_and_hits() {
        const user = makeUser({ dailyGoalMl: 2000 }, [2026, 3, 2, 10, 0]);
        user.drink(2000);          // exactly the goal: a hit once it is past
        user.setNow(2026, 3, 3, 10, 0);
        user.drink(1999);          // one short
        user.setNow(2026, 3, 5, 10, 0);
        user.drink(100);           // today, far below the goal
        const screen = makeScreen(user);
        const look = day => child(child(screen, "monthCalendarCard"), "day" + day).look;
        compare(look(5), "today");
        compare(look(2), "hit");
        compare(look(3), "other");
        compare(look(4), "other");
        compare(look(6), "other");
        compare(String(child(screen, "day5").color), String(AppColors.primary));
        compare(String(child(screen, "day2").border.color), "#bbdefb");
        compare(child(screen, "monthHitText").text, "本月 1 天达标");
        // The 3rd fell short and the 4th is empty: no run of goal days up to today.
        compare(child(screen, "streakText").text, "🔥 连续 0 天");
    }

    function test_logo_taps() {
        const user = makeUser();
        const screen = makeScreen(user);
        const spy = createTemporaryObject(signalSpyComponent, test, { target: screen, signalName: "debugRequested" });
        const logo = child(screen, "logoTapArea");

        // Gaps of 1.5 s: four hints, then the debug screen.
        const hints = ["再点 4 次进入调试模式", "再点 3 次进入调试模式", "再点 2 次进入调试模式", "再点 1 次进入调试模式"];
        for (let i = 0; i < 4; ++i) {
            if (i > 0)
                user.advanceMs(1500);
            mouseClick(logo);
            compare(Snacks.currentText(), hints[i]);
        }
        user.advanceMs(1500);
        mouseClick(logo);
        compare(spy.count, 1);

        // A 2.5 s gap starts the count again at 1.
        mouseClick(logo);
        compare(Snacks.currentText(), "再点 4 次进入调试模式");
        user.advanceMs(1500);
        mouseClick(logo);
        compare(Snacks.currentText(), "再点 3 次进入调试模式");
        user.advanceMs(2500);
        mouseClick(logo);
        compare(Snacks.currentText(), "再点 4 次进入调试模式");
        // The hint goes away by itself after 800 ms.
        tryVerify(() => Snacks.currentText() === "", 2000);
        compare(spy.count, 1);
    }

    Component {
        id: signalSpyComponent
        SignalSpy {}
    }

    function openedQuickSheet(screen) {
        let sheet = null;
        tryVerify(() => (sheet = findChild(screen.Overlay.overlay, "quickDrinkSheet")) !== null);
        tryVerify(() => sheet.sheet.opened);
        return sheet;
    }

    // "喝水打卡", then one tap on a cup: recorded, stored, the sheet closes, the ring replays.
    function test_record_a_drink_through_the_sheet() {
        const user = makeUser({ dailyGoalMl: 2000 });
        const screen = makeScreen(user);
        mouseClick(child(screen, "drinkButton"));
        const sheet = openedQuickSheet(screen);
        const button = child(sheet, "drinkButton");
        verify(!button.enabled, "nothing is selected when the sheet opens");
        compare(button.text, "请选择水杯");
        compare(child(child(sheet, "presetTile1"), "tileName").text, "大杯");

        const popup = sheet.sheet;
        mouseClick(child(sheet, "presetTile1"));
        compare(user.userProvider.todayMl, 500);
        verify(user.storedText("today_logs").indexOf("\"大杯\"") >= 0, "the drink is in the store");
        verify(screen.ringAnimation.running, "the ring fills again from empty");
        compare(Snacks.currentText(), "🥤 已记录 500ml，继续加油！");
        tryVerify(() => !popup.visible);
        compare(user.userProvider.logs[0].description, "大杯");
        compare(child(screen, "logRow0").visible, true);
        compare(child(screen, "percentText").text, "今日 25%");
    }

    // Ctrl+D opens the sheet; arrows choose, Enter records.
    function test_keyboard_shortcut_and_arrows() {
        const user = makeUser();
        const screen = makeScreen(user);
        screen.forceActiveFocus();
        keyClick(Qt.Key_D, Qt.ControlModifier);
        const sheet = openedQuickSheet(screen);
        keyClick(Qt.Key_Right);   // the first press selects the first cup
        compare(sheet.selectedIndex, 0);
        keyClick(Qt.Key_Right);
        keyClick(Qt.Key_Right);
        keyClick(Qt.Key_Right);   // stays on the last cup
        compare(sheet.selectedIndex, 2);
        keyClick(Qt.Key_Left);
        compare(child(sheet, "drinkButton").text, "✓ 喝了 500ml 大杯");
        compare(child(sheet, "drinkButton").font.capitalization, Font.MixedCase);  // "500ml", never "500ML"
        verify(child(sheet, "drinkButton").enabled);
        keyClick(Qt.Key_Return);
        compare(user.userProvider.todayMl, 500);
        tryVerify(() => findChild(screen.Overlay.overlay, "quickDrinkSheet") === null);
    }

    // A drink row's menu, opened by pointer or keyboard, holds "再记一杯": the same drink again,
    // recorded, stored and uploaded as a cup from the sheet would be, with the same message.
    function test_row_menu_records_the_drink_again_data() {
        return [{ tag: "right click" }, { tag: "click" }, { tag: "long press" }, { tag: "Enter" }, { tag: "menu key" }];
    }
    function test_row_menu_records_the_drink_again(data) {
        const user = makeUser({ dailyGoalMl: 2000 });
        user.startBackend();
        user.drink(250, "水杯", "💧");
        user.advanceMs(3600 * 1000);
        user.drink(500, "大杯", "🥤");
        user.settle();
        compare(user.backendDrinks(), ["250/水杯/💧", "500/大杯/🥤"]);
        const screen = makeScreen(user);
        const row = child(screen, "logRow0");
        tryCompare(row, "opacity", 1);
        const tap = child(row, "logRowTap");
        verify(!findChild(screen, "logMenu"), "the menu is built when a row first asks for it");
        if (data.tag === "right click") {
            mouseClick(tap, 30, 20, Qt.RightButton);
        } else if (data.tag === "click") {
            mouseClick(tap, 30, 20);
        } else if (data.tag === "long press") {
            mousePress(tap, 30, 20);
            wait(1000);
            mouseRelease(tap, 30, 20);
        } else {
            keyClick(Qt.Key_Tab);  // the keyboard in use
            tap.forceActiveFocus();
            verify(child(tap, "focusRing").visible, "the focused row shows it");
            keyClick(data.tag === "Enter" ? Qt.Key_Return : Qt.Key_Menu);
        }
        tryVerify(() => findChild(screen, "logMenu") && findChild(screen, "logMenu").opened);
        const menu = child(screen, "logMenu");
        compare(menu.count, 1);
        compare(menu.itemAt(0).text, "再记一杯");
        compare(user.userProvider.logs.length, 2, "opening the menu records nothing");

        user.advanceMs(600 * 1000);
        mouseClick(menu.itemAt(0));
        tryVerify(() => !menu.visible);
        compare(user.userProvider.logs.length, 3);
        const again = user.userProvider.logs[2];
        compare([again.ml, again.description, again.icon, again.time], [250, "水杯", "💧", "10:10"]);
        compare(user.userProvider.todayMl, 1000);
        verify(screen.ringAnimation.running, "the ring fills again from empty");
        compare(Snacks.currentText(), "💧 已记录 250ml，继续加油！");
        compare(child(child(screen, "logRow2"), "logBadgeText").text, "最新");
        user.settle();
        compare(user.backendDrinks(), ["250/水杯/💧", "500/大杯/🥤", "250/水杯/💧"]);
    }

    // The rows show that they act: the pointing hand and a tint under the pointer.
    function test_row_hover() {
        const user = makeUser();
        user.drink(250, "水杯", "💧");
        const screen = makeScreen(user);
        const tap = child(child(screen, "logRow0"), "logRowTap");
        compare(tap.cursorShape, Qt.PointingHandCursor);
        const tint = child(tap, "hoverTint");
        verify(!tint.visible);
        mouseMove(tap, 40, 20);
        tryVerify(() => tint.visible);
    }

    // Rows drawn transparent are not built: until the entrance begins the list keeps their
    // place, so the card is as tall before and after they come.
    Component {
        id: listComponent
        DrinkListCard { width: 388 }
    }
    function test_rows_come_with_the_entrance() {
        const user = makeUser();
        user.drink(250, "水杯", "💧");
        user.drink(300, "咖啡", "☕");
        user.drink(500, "大杯", "🥤");
        const card = createTemporaryObject(listComponent, test, { userProvider: user.userProvider, entrance: 0 });
        const rows = child(card, "logRows");
        verify(!findChild(card, "logRow0"));
        compare(rows.height, 3 * 52 + 2 * 8);
        const height = card.implicitHeight;
        card.entrance = 0.05;
        verify(findChild(card, "logRow2"));
        tryCompare(child(card, "logRow2"), "y", 2 * (52 + 8));
        compare(rows.height, 3 * 52 + 2 * 8);
        compare(card.implicitHeight, height);
        // A list shown without an entrance has its rows at once.
        const shown = createTemporaryObject(listComponent, test, { userProvider: user.userProvider });
        verify(findChild(shown, "logRow2"));
        compare(shown.implicitHeight, height);
    }

    // This month's calendar sits below the cards: in a window too short to show it the screen's
    // first frame goes without it and it comes right after; a window tall enough has it at once.
    Component {
        id: screenWindowComponent
        Window {
            id: screenWindow
            required property UserProvider userProvider
            required property HomeController homeController
            readonly property Item screen: homeScreen
            width: 420
            visible: true
            HomeScreen {
                id: homeScreen
                anchors.fill: parent
                userProvider: screenWindow.userProvider
                homeController: screenWindow.homeController
            }
        }
    }
    function test_calendar_in_the_first_frame_only_when_it_shows_data() {
        return [{ tag: "short window", height: 600, atOnce: false }, { tag: "tall window", height: 2400, atOnce: true }];
    }
    function test_calendar_in_the_first_frame_only_when_it_shows(data) {
        const user = makeUser();
        const win = createTemporaryObject(screenWindowComponent, test,
                                         Object.assign(user.given(["userProvider", "homeController"]), { height: data.height }));
        compare(findChild(win.screen, "calendarGrid") !== null, data.atOnce);
        tryVerify(() => findChild(win.screen, "calendarGrid") !== null, 5000, "built after the first frame");
        const calendar = child(win.screen, "monthCalendarCard");
        if (!data.atOnce)
            verify(calendar.mapToItem(null, 0, 0).y >= data.height, "it was below the window");
        compare(child(win.screen, "monthHitText").text, "本月 0 天达标");
        // The test case's window takes the keys again (its shortcuts are tested).
        win.visible = false;
        test.Window.window.requestActivate();
        tryVerify(() => test.Window.window.active);
    }

    // From a narrow to a wide window the content stays centred and no wider than 640 − 32.
    function test_layout_width_data() {
        return [{ tag: "narrow", width: 400, column: 368 }, { tag: "wide", width: 1200, column: 608 }];
    }
    function test_layout_width(data) {
        const user = makeUser();
        const holder = createTemporaryQmlObject("import QtQuick; Item {}", test);
        holder.width = data.width;
        holder.height = 800;
        const screen = createTemporaryObject(screenComponent, holder, user.given(["userProvider", "homeController"]));
        const hero = child(screen, "heroCard");
        compare(hero.width, data.column);
        const left = hero.mapToItem(screen, 0, 0).x;
        compare(left, (data.width - data.column) / 2);
    }
}
