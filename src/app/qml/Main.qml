import QtQuick
import QtQuick.Controls.Material
import Tidelo.Common

// The app window: the loading page while the start-up sequence runs, then the first route
// ("/home" when onboarding is complete, "/onboarding" otherwise) in a stack of named routes.
// The window's size and position are restored and saved by the composition root.
ApplicationWindow {
    id: window

    required property TideloApp app
    // The route on top of the stack ("" while loading).
    readonly property string currentRoute: navigator.currentItem ? navigator.currentItem.objectName : ""
    // The one table of named routes: route -> screen file without ".qml", beside this one (the
    // shell) or in a feature's module folder (Tidelo/<Feature>/).
    readonly property var routes: ({
        "/onboarding": "Onboarding/OnboardingScreen",
        "/home": "MainShell",
        "/debug": "Debug/DebugScreen",
        "/history": "History/HistoryScreen"
    })

    title: "润汀记"
    visible: false  // shown by the composition root once its geometry is restored
    // A desktop-sized first window (centred by the composition root); the saved geometry wins.
    width: 1100
    height: 760
    minimumWidth: 360
    minimumHeight: 560
    color: AppColors.background
    font: AppFonts.textFont

    Material.theme: Material.Light
    Material.primary: AppColors.primary
    Material.accent: AppColors.primary
    Material.background: AppColors.background
    Material.foreground: AppColors.textPrimary

    // What a route shows: its screen's component and the properties to build it with (the
    // services). The stack builds the item itself, so it also destroys it when the route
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
        return { component: component, props: { services: app.services, objectName: route } };
    }

    function pushNamed(route) {
        const r = _route(route);
        return r ? navigator.push(r.component, r.props) : null;
    }
    function pushReplacementNamed(route) {
        const r = _route(route);
        return r ? navigator.replace(navigator.currentItem, r.component, r.props) : null;
    }
    function pushNamedAndRemoveAll(route) {
        const r = _route(route);
        return r ? navigator.replace(null, r.component, r.props) : null;
    }
    function pop() {
        if (navigator.depth <= 1)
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

    StackView {
        id: navigator
        objectName: "navigator"
        anchors.fill: parent
        visible: !window.app.loading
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
        if (!app.loading && app.startUpError === "" && navigator.depth === 0) {
            const r = _route(app.initialRoute);
            if (r)
                navigator.push(r.component, r.props, StackView.Immediate);
        }
    }

    Connections {
        target: window.app
        function onLoadingChanged() { window._showFirstScreen(); }
    }
    Component.onCompleted: _showFirstScreen()
}
