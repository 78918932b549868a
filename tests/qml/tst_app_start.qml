import QtQuick
import QtQuick.Controls
import QtTest
import Tidelo
import TideloTest

// The window from start-up to its first screen, on a temporary data folder.
TestCase {
    id: test
    name: "AppStart"
    when: windowShown

    Component {
        id: mainComponent
        Main {}
    }

    function startApp(profile) {
        const fixture = QmlTest.createApp(profile);
        verify(fixture);
        const win = createTemporaryObject(mainComponent, test, { app: fixture.app });
        verify(win);
        win.visible = true;
        return { fixture: fixture, app: fixture.app, win: win };
    }

    // The window's stack of routes, built right after the window's first frame.
    function navigatorOf(win) {
        tryVerify(() => findChild(win.contentItem, "navigator") !== null, 5000, "the stack is built");
        return findChild(win.contentItem, "navigator");
    }

    function test_loading_page_until_start_up_ends() {
        const s = startApp("fresh");
        compare(s.win.title, "润汀记");
        verify(s.app.loading);
        verify(findChild(s.win.contentItem, "loadingPage").visible);
        // The spinner turns once the platform has the window on screen, and stops with the page.
        const spinner = findChild(s.win.contentItem, "loadingIndicator");
        tryVerify(() => spinner.running);
        compare(s.win.currentRoute, "");
        s.app.start();
        tryVerify(() => !s.app.loading, 10000);
        // The page (with its spinner) is gone.
        tryVerify(() => findChild(s.win.contentItem, "loadingPage") === null);
    }

    function test_first_screen_follows_the_profile_data() {
        return [
            { tag: "fresh store", profile: "fresh", route: "/onboarding", initError: false },
            { tag: "onboarding complete", profile: "onboarded", route: "/home", initError: false }
        ];
    }
    function test_first_screen_follows_the_profile(data) {
        const s = startApp(data.profile);
        s.app.start();
        tryVerify(() => !s.app.loading, 10000);
        compare(s.app.initialRoute, data.route);
        tryCompare(s.win, "currentRoute", data.route);
        const logged = s.fixture.logLines().some(line => line.startsWith("Init error: "));
        compare(logged, data.initError, s.fixture.logLines().join("\n"));
        const nav = navigatorOf(s.win);
        // The first screen, shown before the stack was built, is on it now.
        compare(nav.depth, 1);
        compare(nav.currentItem.objectName, data.route);
        if (data.route === "/home") {
            // The bottom bar or, in a wide window, the rail.
            const bar = findChild(nav.currentItem, "bottomNavBar") || findChild(nav.currentItem, "sideNavBar");
            verify(bar, "the shell is shown");
            compare(bar.items.map(i => i.label), ["首页", "安排", "AI 助手", "社区", "设置"]);
            compare(nav.currentItem.app, s.app);
        }
    }

    // As the app starts: the start-up sequence ends before the window is shown. The shell is
    // shown before the stack of routes exists and then taken in; the onboarding screen goes on
    // the stack at once, so its controls have the app's text font, as the stack gives it.
    function test_first_screen_built_before_the_window_shows_data() {
        return [{ tag: "onboarding", profile: "fresh", route: "/onboarding" },
                { tag: "shell", profile: "onboarded", route: "/home" }];
    }
    function test_first_screen_built_before_the_window_shows(data) {
        const fixture = QmlTest.createApp(data.profile);
        const win = createTemporaryObject(mainComponent, test, { app: fixture.app });
        fixture.app.start();
        tryVerify(() => !fixture.app.loading, 10000);
        compare(win.currentRoute, data.route);
        win.visible = true;
        const nav = navigatorOf(win);
        compare(nav.depth, 1);
        compare(nav.currentItem.objectName, data.route);
        if (data.route === "/onboarding") {
            const field = findChild(nav.currentItem, "nicknameField");
            compare(field.font.families, AppFonts.textFont.families);
            compare(field.font.pointSize, AppFonts.textFont.pointSize);
        }
    }

    // Stored state that cannot be read is explained, and no screen that could write over it opens.
    function test_unreadable_state_shows_why_and_opens_no_screen() {
        const s = startApp("unreadable");
        s.app.start();
        tryVerify(() => !s.app.loading, 10000);
        verify(s.app.startUpError.indexOf("user_profile") >= 0, s.app.startUpError);
        const page = findChild(s.win.contentItem, "startUpErrorPage");
        tryVerify(() => page.visible);
        compare(findChild(s.win.contentItem, "startUpErrorMessage").text, s.app.startUpError);
        compare(navigatorOf(s.win).depth, 0);
        compare(s.win.currentRoute, "");
    }

    // Each route shows its screen; replacing and resetting the stack leave no way back.
    function test_routes_replace_and_reset_the_stack() {
        const s = startApp("fresh");
        s.app.start();
        tryCompare(s.win, "currentRoute", "/onboarding");
        const nav = navigatorOf(s.win);
        AppNavigator.pushReplacementNamed(nav.currentItem, "/home");
        tryCompare(s.win, "currentRoute", "/home");
        compare(nav.depth, 1);  // no way back into onboarding
        AppNavigator.pushNamed(nav.currentItem, "/debug");
        tryCompare(s.win, "currentRoute", "/debug");
        compare(nav.depth, 2);
        verify(AppNavigator.pop(nav.currentItem));
        tryCompare(s.win, "currentRoute", "/home");
        AppNavigator.pushNamed(nav.currentItem, "/debug");
        tryCompare(nav, "depth", 2);
        AppNavigator.pushNamedAndRemoveAll(nav.currentItem, "/onboarding");
        tryCompare(s.win, "currentRoute", "/onboarding");
        compare(nav.depth, 1);
        verify(!AppNavigator.pop(nav.currentItem));
    }
}
