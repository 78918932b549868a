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
