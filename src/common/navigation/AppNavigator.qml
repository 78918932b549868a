pragma Singleton
import QtQuick

// Navigation by route name from any screen, e.g. AppNavigator.pushNamed(this, "/debug").
// The routes ("/onboarding", "/home", "/debug") and what they show are defined in Main.qml;
// `context` is any item of the window to navigate in.
QtObject {
    function _window(context) {
        const win = context ? context.Window.window : null;
        if (!win || typeof win.pushNamed !== "function") {
            console.warn("AppNavigator: no app window for", context);
            return null;
        }
        return win;
    }

    // The main shell `context` is in (none on a page of its own or in a test's harness).
    function _shell(context) {
        for (let item = context ? context.parent : null; item; item = item.parent) {
            if (item.tabs !== undefined && item.currentIndex !== undefined && typeof item.page === "function")
                return item;
        }
        return null;
    }

    // Switches the main shell `context` is in to the tab that shows `screen` (its file's name,
    // e.g. "HomeScreen" or "SettingsScreen") and returns that tab's page (the shell finishes a
    // selected page at once); null when `context` is in no shell or the shell has no such tab.
    function showTab(context, screen) {
        const shell = _shell(context);
        const index = shell ? shell.tabs.findIndex(tab => tab.screen === screen) : -1;
        if (index < 0)
            return null;
        shell.currentIndex = index;
        return shell.page(index);
    }

    // The stack of pages `context` is on: the nearest StackView up its parents (a page's parent
    // is its stack), none off a stack (a bare test harness, the first screen before the stack
    // is built). Known by its members: importing Quick Controls here would load them with the first
    // screen, whose files use this one.
    function _stackView(context) {
        for (let item = context; item; item = item.parent) {
            if (item.depth !== undefined && typeof item.push === "function" && typeof item.pop === "function")
                return item;
        }
        return null;
    }

    // Shows a page made from `component` over the current screen, on the stack `context` is on
    // (which builds and later destroys it), and returns it. Off a stack the page is built over
    // `context` instead, filling it.
    function push(context, component, properties) {
        const view = _stackView(context);
        if (view)
            return view.push(component, properties);
        return component.createObject(context, Object.assign({ "anchors.fill": context }, properties));
    }

    // Shows the route's screen on top of the current one.
    function pushNamed(context, route) {
        const win = _window(context);
        return win ? win.pushNamed(route) : null;
    }
    // Replaces the current screen (onboarding finishing replaces itself by "/home").
    function pushReplacementNamed(context, route) {
        const win = _window(context);
        return win ? win.pushReplacementNamed(route) : null;
    }
    // Shows the route's screen and removes every other (after clearing all data).
    function pushNamedAndRemoveAll(context, route) {
        const win = _window(context);
        return win ? win.pushNamedAndRemoveAll(route) : null;
    }
    // Back to the previous screen; false when there is none.
    function pop(context) {
        const win = _window(context);
        return win ? win.pop() : false;
    }
}
