import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tidelo

// The app window: the loading page while the start-up sequence runs, then the first route
// ("/home" when onboarding is complete, "/onboarding" otherwise) in a stack of named routes.
// The window's size and position are restored and saved by the composition root.
ApplicationWindow {
    id: window

    required property TideloApp app
    // The route on top of the stack ("" while loading).
    readonly property string currentRoute: navigator.currentItem ? navigator.currentItem.objectName : ""
    // The one table of named routes: route -> screen type. A route whose screen file does not
    // exist yet shows an empty page.
    readonly property var routes: ({
        "/onboarding": "OnboardingScreen",
        "/home": "MainShell",
        "/debug": "DebugScreen"
    })

    title: "润汀记"
    visible: false  // shown by the composition root once its geometry is restored
    width: 480
    height: 860
    minimumWidth: 360
    minimumHeight: 560
    color: AppColors.background
    font: AppFonts.textFont

    Material.theme: Material.Light
    Material.primary: AppColors.primary
    Material.accent: AppColors.primary
    Material.background: AppColors.background
    Material.foreground: AppColors.textPrimary

    // Builds a route's screen, handing it the one UserProvider.
    function _build(route) {
        const typeName = routes[route];
        if (typeName === undefined) {
            console.warn("Unknown route", route);
            return null;
        }
        const url = ScreenCatalog.screenUrl(typeName);
        const component = Qt.createComponent(url.toString() !== "" ? url : "EmptyRoutePage.qml");
        if (component.status !== Component.Ready) {
            console.warn("Cannot build", route + ":", component.errorString());
            return null;
        }
        const props = url.toString() !== "" ? { userProvider: app.userProvider } : { route: route };
        const item = component.createObject(navigator, props);
        if (!item) {
            console.warn("Cannot build", route);
            return null;
        }
        item.objectName = route;
        // Screens built here are ours to destroy once the stack lets go of them.
        item.StackView.removed.connect(() => item.destroy());
        return item;
    }

    function pushNamed(route) {
        const item = _build(route);
        return item ? navigator.push(item) : null;
    }
    function pushReplacementNamed(route) {
        const item = _build(route);
        return item ? navigator.replace(navigator.currentItem, item) : null;
    }
    function pushNamedAndRemoveAll(route) {
        const item = _build(route);
        return item ? navigator.replace(null, item) : null;
    }
    function pop() {
        if (navigator.depth <= 1)
            return false;
        navigator.pop();
        return true;
    }

    StackView {
        id: navigator
        objectName: "navigator"
        anchors.fill: parent
        visible: !window.app.loading
    }

    LoadingPage {
        objectName: "loadingPage"
        anchors.fill: parent
        visible: window.app.loading
    }

    function _showFirstScreen() {
        if (!app.loading && navigator.depth === 0) {
            const item = _build(app.initialRoute);
            if (item)
                navigator.push(item, StackView.Immediate);
        }
    }

    Connections {
        target: window.app
        function onLoadingChanged() { window._showFirstScreen(); }
    }
    Component.onCompleted: _showFirstScreen()
}
