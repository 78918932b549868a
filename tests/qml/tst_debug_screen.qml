import QtQuick
import QtQuick.Controls
import QtTest
import Tidelo
import TideloTest

// The hidden debug page in the whole app: opened by five logo taps, its actions and their log,
// its confirmations, the ways back, and the full reset that ends in onboarding.
TestCase {
    id: test
    name: "DebugScreen"
    when: windowShown

    Component {
        id: mainComponent
        Main {}
    }

    // The app on an onboarded store, showing the home tab.
    function startApp() {
        const fixture = QmlTest.createApp("onboarded");
        verify(fixture);
        const win = createTemporaryObject(mainComponent, test, { app: fixture.app, width: 420, height: 860 });
        verify(win);
        win.visible = true;
        fixture.app.start();
        tryCompare(win, "currentRoute", "/home", 10000);
        // The stack of routes is built right after the window's first frame.
        tryVerify(() => findChild(win.contentItem, "navigator") !== null, 5000, "the stack is built");
        const nav = findChild(win.contentItem, "navigator");
        return { fixture: fixture, app: fixture.app, win: win, nav: nav };
    }

    function openByLogo(s) {
        const logo = findChild(s.nav.currentItem, "logoTapArea");
        verify(logo);
        waitForRendering(logo);
        for (let i = 0; i < 5; ++i)
            mouseClick(logo);
        tryCompare(s.win, "currentRoute", "/debug");
        const page = s.nav.currentItem;
        tryCompare(page.StackView, "status", StackView.Active);
        return page;
    }

    function row(page, operation) {
        const r = findChild(page, "action_" + operation);
        verify(r, operation);
        return r;
    }

    // Scrolls the page's list to the row and clicks it.
    function tap(page, operation) {
        const r = row(page, operation);
        const list = findChild(page, "debugList");
        const y = r.mapToItem(list.contentItem, 0, 0).y;
        list.contentY = Math.max(0, Math.min(y - 100, list.contentHeight - list.height));
        waitForRendering(page);
        mouseClick(r);
        return r;
    }

    function confirmDialog(s) {
        const overlay = s.win.contentItem.Overlay.overlay;
        tryVerify(() => findChild(overlay, "confirmButton") !== null && findChild(overlay, "confirmButton").visible);
        wait(250);  // the opening transition
        return { confirm: findChild(overlay, "confirmButton"), message: findChild(overlay, "confirmMessage") };
    }

    function test_five_logo_taps_open_it_and_a_test_drink_is_logged_and_escape_leaves() {
        const s = startApp();
        const page = openByLogo(s);
        compare(findChild(page, "headerTitle").text, "调试工具");
        verify(findChild(page, "emptyHint").visible);
        compare(s.nav.depth, 2);

        tap(page, "addTestDrink");
        tryVerify(() => page.controller.results.length === 1);
        compare(page.controller.results[0].message, "已添加 250ml 测试饮水");
        compare(page.controller.results[0].detail, "当前总计: 250ml");
        compare(s.app.userProvider.todayMl, 250);
        verify(!findChild(page, "emptyHint").visible);
        const message = findChild(findChild(page, "resultList"), "resultMessage");
        tryCompare(message, "text", "已添加 250ml 测试饮水");

        keyClick(Qt.Key_Escape);
        tryCompare(s.win, "currentRoute", "/home");
        compare(s.nav.depth, 1);
    }

    function test_ways_back_data() {
        return [
            { tag: "Escape", how: "escape" },
            { tag: "Alt+Left", how: "altLeft" },
            { tag: "the back arrow", how: "arrow" },
            { tag: "the mouse's back button", how: "mouseBack" }
        ];
    }
    function test_ways_back(data) {
        const s = startApp();
        const page = openByLogo(s);
        if (data.how === "escape")
            keyClick(Qt.Key_Escape);
        else if (data.how === "altLeft")
            keyClick(Qt.Key_Left, Qt.AltModifier);
        else if (data.how === "arrow")
            mouseClick(findChild(page, "backButton"));
        else
            mouseClick(findChild(page, "outputPanel"), 50, 50, Qt.BackButton);
        tryCompare(s.win, "currentRoute", "/home");
    }

    // Declining runs nothing; Escape closes only the question, not the page.
    function test_declined_confirmation_runs_nothing() {
        const s = startApp();
        const page = openByLogo(s);
        tap(page, "addTestDrink");
        tryVerify(() => page.controller.results.length === 1);
        tap(page, "resetTodayIntake");
        const d = confirmDialog(s);
        compare(d.message.text, "确认清空今日所有饮水记录？");
        keyClick(Qt.Key_Escape);
        tryVerify(() => findChild(s.win.contentItem.Overlay.overlay, "confirmButton") === null);
        wait(100);
        compare(s.win.currentRoute, "/debug");
        compare(page.controller.results.length, 1);
        compare(s.app.userProvider.todayMl, 250);
    }

    // Newest on top, oldest at the bottom where the panel opens; "清空" empties it and hides.
    function test_log_order_and_clearing() {
        const s = startApp();
        const page = openByLogo(s);
        for (let i = 0; i < 10; ++i)
            page.controller.inspectState();
        tap(page, "inspectPendingQueue");
        tryVerify(() => page.controller.results.length === 11);
        compare(page.controller.results[0].message, "待同步: 0, 失败: 0");
        const list = findChild(page, "resultList");
        waitForRendering(list);
        compare(list.verticalLayoutDirection, ListView.BottomToTop);
        compare(list.model[0].message, "Provider状态正常", "the oldest at the bottom end");
        compare(list.model[10].message, "待同步: 0, 失败: 0", "the newest at the top end");
        verify(list.atYEnd, "opened at the bottom end");

        findChild(page, "debugList").contentY = 0;
        waitForRendering(page);
        const clear = findChild(page, "clearResultsButton");
        verify(clear.visible);
        mouseClick(clear);
        compare(page.controller.results.length, 0);
        verify(!clear.visible);
        verify(findChild(page, "emptyHint").visible);
    }

    // The failed drinks are listed, uploaded again on request, and never dropped unasked.
    function test_failed_queue_is_listed_and_uploaded_again() {
        const s = startApp();
        s.fixture.seedFailedDrink(180, "🍵", "绿茶");
        const page = openByLogo(s);
        const queue = findChild(page, "failedQueue");
        tryVerify(() => queue.visible);
        compare(findChild(page, "sync_failedCount").value, "1 条");
        tap(page, "retryFailedQueue");
        tryVerify(() => page.controller.results.length === 1);
        compare(page.controller.results[0].message, "已重新上传 1 条: skipped");
        compare(findChild(page, "sync_failedCount").value, "0 条");
        compare(findChild(page, "sync_pendingCount").value, "1 条", "waiting for a session, not dropped");
        verify(!queue.visible);
    }

    function test_full_reset_returns_to_onboarding() {
        const s = startApp();
        const page = openByLogo(s);
        tap(page, "clearAllData");
        const d = confirmDialog(s);
        verify(d.message.text.startsWith("确认重置所有数据？此操作不可恢复，将返回引导页。"));
        mouseClick(d.confirm);
        tryVerify(() => page.controller.results.length === 1, 5000);
        compare(page.controller.results[0].message, "所有数据已完全清除，即将返回引导页");
        compare(s.win.currentRoute, "/debug", "the result is shown first");
        tryCompare(s.win, "currentRoute", "/onboarding", 3000);
        compare(s.nav.depth, 1, "no way back to the debug page");
        verify(!s.app.userProvider.onboardingCompleted);
        compare(s.app.userProvider.todayMl, 0);
    }
}
