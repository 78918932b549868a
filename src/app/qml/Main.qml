import QtQuick
import Tidelo.Common
import Tidelo

// The app window: the loading page while the start-up sequence runs, then the first route
// ("/home" when onboarding is complete, "/onboarding" otherwise) in a stack of named routes.
// The window's size and position are restored and saved by the composition root.
// Plain Qt Quick, like the first screen: the stack of routes (Navigator.qml, Quick Controls) is
// built right after the first frame and takes the first screen in; until then that screen is
// shown on its own.
Window {
    id: window

    required property TideloApp app
    // The route on top of the stack ("" while loading).
    readonly property string currentRoute: navigator ? (navigator.currentItem ? navigator.currentItem.objectName : "")
                                                     : (_firstScreen ? _firstScreen.objectName : "")
    // The one table of named routes: route -> screen file without ".qml", beside this one (the
    // shell) or in a feature's module folder (Tidelo/<Feature>/).
    readonly property var routes: ({
        "/onboarding": "Onboarding/OnboardingScreen",
        "/home": "MainShell",
        "/debug": "Debug/DebugScreen",
        "/history": "History/HistoryScreen"
    })
    // What each route's screen is built with: the app's objects of these names (TideloApp.given),
    // one for each of the screen's required properties. The shell takes the app itself and hands
    // its tabs theirs.
    readonly property var given: ({
        "/onboarding": ["userProvider", "notifications", "tasks"],
        "/debug": ["userProvider", "debugService", "drinkSync", "clock", "tasks"],
        "/history": ["userProvider", "prefs", "clock", "drinkSync", "tasks"]
    })
    // The stack of routes (a StackView), once built.
    property Item navigator: null
    // The first screen, while there is no stack yet.
    property Item _firstScreen: null

    title: "润汀记"
    visible: false  // shown by the composition root once its geometry is restored
    // A desktop-sized first window (centred by the composition root); the saved geometry wins.
    width: 1100
    height: 760
    minimumWidth: 360
    minimumHeight: 560
    color: AppColors.background
    // Popups built inside the window inherit it: the fallback file dialog draws its selected row
    // in this colour on a pale accent tint, which left the system's white unreadable.
    palette.highlightedText: AppColors.textPrimary

    // The stack, built now if it is not yet (a route asked for before the first frame).
    function _ensureNavigator() {
        if (navigator)
            return navigator;
        const component = Qt.createComponent("Navigator.qml");
        // Hidden while a modal sheet or dialog is open (its picture stays, see modalBackdrop), so
        // a screen reader and Tab see only the sheet, not the page behind it.
        const built = component.createObject(window.contentItem, {
            visible: Qt.binding(() => !window.app.loading && AppDialogs.modalCount === 0)
        });
        if (!built) {
            console.warn("Cannot build the navigator:", component.errorString());
            return null;
        }
        built.anchors.fill = window.contentItem;
        // Under the loading and error pages, as it was declared before them.
        built.z = -1;
        if (_firstScreen) {
            built.adopt(_firstScreen);
            _firstScreen = null;
        }
        navigator = built;
        return built;
    }

    // Right after the first frame, before the shell's own work that waits for it (this gate
    // is made first).
    readonly property FirstFrameGate _drawn: FirstFrameGate {
        window: window
        onPassedChanged: window._ensureNavigator()
    }

    // What a route shows: its screen's component and the properties to build it with. The stack builds the item itself, so it also destroys it when the route
    // leaves the stack.
    function _route(route) {
        const file = routes[route];
        if (file === undefined) {
            console.warn("Unknown route", route);
            return null;
        }
        const component = Qt.createComponent(file + ".qml");
        if (component.status !== Component.Ready) {
            console.warn("Cannot build", route + ":", component.errorString());
            return null;
        }
        const props = route === "/home" ? { app: app } : app.given(given[route] || []);
        props.objectName = route;
        return { component: component, props: props };
    }

    function pushNamed(route) {
        const r = _route(route);
        const stack = r ? _ensureNavigator() : null;
        return stack ? stack.push(r.component, r.props) : null;
    }
    function pushReplacementNamed(route) {
        const r = _route(route);
        const stack = r ? _ensureNavigator() : null;
        return stack ? stack.replace(stack.currentItem, r.component, r.props) : null;
    }
    function pushNamedAndRemoveAll(route) {
        const r = _route(route);
        const stack = r ? _ensureNavigator() : null;
        return stack ? stack.replace(null, r.component, r.props) : null;
    }
    function pop() {
        if (!navigator || navigator.depth <= 1)
            return false;
        navigator.pop();
        return true;
    }

    // The desktop's usual quit key (Ctrl+Q; the system menu gives ⌘Q on macOS).
    Shortcut {
        sequences: [StandardKey.Quit]
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }

    // The page behind an open modal, as it looks, in place of the page itself (hidden then).
    ShaderEffectSource {
        objectName: "modalBackdrop"
        anchors.fill: parent
        z: -1
        sourceItem: AppDialogs.modalCount > 0 ? window.navigator : null
        visible: sourceItem !== null
        live: true
    }

    // Built only while the start-up sequence runs: a start that ends before the window is built
    // (the usual case) never makes it.
    Loader {
        anchors.fill: parent
        active: window.app.loading
        source: "LoadingPage.qml"
    }

    // The stored state could not be read: say so, and offer nothing that would write over it.
    // Built only then: a normal start never shows it.
    Loader {
        objectName: "startUpErrorPage"
        anchors.fill: parent
        active: !window.app.loading && window.app.startUpError !== ""
        visible: active

        sourceComponent: Item {
            Column {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 480)
                spacing: 12

                AppText {
                    width: parent.width
                    textStyle: AppTheme.titleLarge
                    text: "无法读取润汀记的数据"
                }
                AppText {
                    objectName: "startUpErrorMessage"
                    width: parent.width
                    textStyle: AppTheme.bodyMedium
                    text: window.app.startUpError
                }
                AppText {
                    width: parent.width
                    textStyle: AppTheme.bodySmall
                    color: AppColors.textSecondary
                    text: "为避免覆盖已保存的记录，润汀记不会改动这些数据。可以用命令行 tidelo prefs 查看或修复。"
                }
                AppButton {
                    objectName: "startUpErrorQuit"
                    text: "退出"
                    onClicked: Qt.quit()
                }
            }
        }
    }

    function _showFirstScreen() {
        if (app.loading || app.startUpError !== "" || _firstScreen || (navigator && navigator.depth > 0))
            return;
        const r = _route(app.initialRoute);
        if (!r)
            return;
        // Only the shell is shown before the stack: its first frame needs no Quick Controls.
        // Another first screen (onboarding has text fields and sliders) goes on the stack at
        // once, where its controls take the app's text font from it.
        if (navigator || app.initialRoute !== "/home") {
            _ensureNavigator().pushFirst(r.component, r.props);
            return;
        }
        const screen = r.component.createObject(window.contentItem, r.props);
        if (!screen) {
            console.warn("Cannot build", app.initialRoute + ":", r.component.errorString());
            return;
        }
        // Sized as the stack would size it, and taken in by the stack when it is built.
        screen.width = Qt.binding(() => window.contentItem.width);
        screen.height = Qt.binding(() => window.contentItem.height);
        _firstScreen = screen;
    }

    // The shell, wherever it is: the first screen or the bottom of the stack (null when another
    // first screen, onboarding, is shown).
    function _shell() {
        if (_firstScreen)
            return _firstScreen.objectName === "/home" ? _firstScreen : null;
        return navigator ? navigator.find(item => item.objectName === "/home") : null;
    }

    // A page asked for from outside (a click on a notification, the D-Bus interface): the shell
    // shows its tab, with whatever was pushed over the shell taken off; the history goes on top
    // of the home tab.
    function _showRequestedPage() {
        const shell = _shell();
        if (!shell)
            return;
        const page = app.takeRequestedPage();
        if (page === "")
            return;
        if (navigator)
            navigator.popTo(shell);
        const tab = app.tabOf(page);
        shell.selectTab(tab >= 0 ? tab : 0);
        if (page === "history")
            pushNamed("/history");
    }

    Connections {
        target: window.app
        function onLoadingChanged() { window._showFirstScreen(); window._showRequestedPage(); }
        function onPageRequested() { window._showRequestedPage(); }
    }
    Component.onCompleted: { _showFirstScreen(); _showRequestedPage(); }
}
