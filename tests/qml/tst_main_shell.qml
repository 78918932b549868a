import QtQuick
import QtQuick.Layouts
import QtTest
import Tidelo
import TideloTest

TestCase {
    id: test
    name: "MainShell"
    when: windowShown
    width: 420
    height: 800

    // A window of its own: the TestCase item is invisible, and so would be a shell inside it.
    Component {
        id: windowComponent
        Window {
            visible: true
            width: 420
            height: 800
            property alias page: page
            Item { id: page; anchors.fill: parent }
        }
    }
    Component {
        id: shellComponent
        MainShell { anchors.fill: parent }
    }

    function buildShell() {
        const fixture = QmlTest.createApp("onboarded");
        const win = createTemporaryObject(windowComponent, test);
        verify(win);
        const shell = createTemporaryObject(shellComponent, win.page, { app: fixture.app });
        verify(shell);
        return shell;
    }
    function allBuilt(shell) {
        return [0, 1, 2, 3, 4].every(i => shell.page(i) !== null);
    }
    // A shell with every page built.
    function makeShell() {
        const shell = buildShell();
        tryVerify(() => allBuilt(shell), 5000, "every tab is built after the first frame");
        waitForRendering(shell);
        return shell;
    }

    // The first frame waits for the home tab only; the other four follow it and then stay.
    function test_home_first_then_the_other_tabs() {
        const shell = buildShell();
        compare(shell.currentIndex, 0);
        verify(shell.page(0), "the selected tab is built with the shell");
        for (let i = 1; i < 5; ++i)
            compare(shell.page(i), null, "tab " + i + " waits for the first frame");
        // A tab picked before then is built at once.
        shell.currentIndex = 2;
        verify(shell.page(2), "a tab picked early is built at once");
        shell.currentIndex = 0;
        tryVerify(() => allBuilt(shell), 5000, "every tab is built after the first frame");
        const labels = ["首页", "安排", "AI 助手", "社区", "设置"];
        for (let i = 0; i < 5; ++i) {
            const page = shell.page(i);
            compare(page.visible, i === 0, labels[i]);
            // Each tab is its screen, built with the shell's one user provider.
            compare(page.userProvider, shell.userProvider, labels[i]);
        }
    }

    // Switching tabs shows another page and keeps every page (and what is in it) as it was.
    function test_tab_switches_keep_each_page() {
        const shell = makeShell();
        const before = [];
        for (let i = 0; i < 5; ++i) {
            before.push(shell.page(i));
            before[i].objectName = "page " + i;  // state that a rebuilt page would lose
        }
        // The shell's own controllers exist from the start and are never rebuilt.
        const controllers = [shell.planProvider, shell.heartProvider, shell.plazaProvider];
        for (const c of controllers)
            verify(c);
        const bar = findChild(shell, "bottomNavBar");
        for (const index of [2, 4, 0, 3, 1, 2]) {
            mouseClick(findChild(bar, "navItem" + index));
            compare(shell.currentIndex, index);
            for (let i = 0; i < 5; ++i) {
                compare(shell.page(i), before[i]);
                compare(shell.page(i).objectName, "page " + i);
                compare(shell.page(i).visible, i === index);
            }
        }
        verify(shell.planProvider === controllers[0] && shell.heartProvider === controllers[1]
               && shell.plazaProvider === controllers[2]);
    }

    // One app, its window built twice: both shells' home and plan tabs are handed the app's one
    // controller each, while each community page gets one of its own (its first load is the
    // page's), which lives on with its page when the other shell goes.
    function test_a_second_shell_shares_the_tab_controllers_but_not_the_community_pages() {
        const fixture = QmlTest.createApp("onboarded");
        const shells = [];
        const wins = [];
        for (let n = 0; n < 2; ++n) {
            const win = createTemporaryObject(windowComponent, test);
            wins.push(win);
            const shell = createTemporaryObject(shellComponent, win.page, { app: fixture.app });
            tryVerify(() => allBuilt(shell), 5000, "every tab is built after the first frame");
            shells.push(shell);
        }
        for (const shell of shells) {
            verify(shell.page(0).homeController === fixture.app.homeController);
            verify(shell.page(1).planController === fixture.app.planController);
            tryCompare(shell.page(3).communityController, "loaded", true);
        }
        verify(shells[0].page(3).communityController !== shells[1].page(3).communityController);
        const kept = shells[1].page(3);
        shells[0].destroy();
        tryCompare(wins[0].page.children, "length", 0);
        kept.communityController.refresh();
        compare(kept.communityController.loaded, true);
        verify(kept.communityController.contactModel !== null);
    }

    // Nothing is drunk today, so the streak flame shakes, but only while the community tab is the
    // one shown: a hidden tab that animates would keep the whole window redrawing.
    function test_streak_shake_runs_only_on_its_tab() {
        const shell = makeShell();
        const community = shell.page(3);
        tryCompare(community.communityController, "loaded", true);
        const shake = findChild(community, "streakShake");
        verify(shake);
        verify(!shake.running);
        const bar = findChild(shell, "bottomNavBar");
        mouseClick(findChild(bar, "navItem3"));
        verify(shake.running);
        mouseClick(findChild(bar, "navItem4"));
        verify(!shake.running);
    }

    function test_navigation_colours() {
        const shell = makeShell();
        const bar = findChild(shell, "bottomNavBar");
        compare(String(bar.color), "#ffffff");
        const selected = findChild(bar, "navItem0");
        const other = findChild(bar, "navItem1");
        compare(String(selected.tint), "#29b6f6");
        compare(String(other.tint), "#90a4ae");
        mouseClick(other);
        compare(String(other.tint), "#29b6f6");
        compare(String(selected.tint), "#90a4ae");
    }
}
