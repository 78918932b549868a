import QtQuick
import QtQuick.Layouts
import Tidelo.Common
import Tidelo

// The main shell: five tabs behind a bottom navigation bar, or, in a wide window, a rail on the
// left. The selected page is built with the
// shell; the other four right after the shell's first frame is on screen (incubated in the
// background, so they neither delay that frame nor block input), or at once when the user picks
// one earlier. Built pages stay alive; only the selected one is visible, so each keeps its state
// (scroll position, chat input, running requests), and switching tabs reloads nothing.
//
// A tab's page is <screen>.qml in its feature's module folder, Tidelo/<feature>/ (see `tabs`); the
// screen declares the properties named in its `given` list, e.g.
//     required property UserProvider userProvider
// Each tab is given, by name, the app's objects its screen and its controllers work on
// (TideloApp.given), and nothing else.
Item {
    id: shell

    // The composition root: the shell takes the objects its tabs are given from it by name.
    required property TideloApp app
    readonly property UserProvider userProvider: app.userProvider
    // The app's providers the plan and community tabs are given, here as plain objects: naming
    // their types would import those tabs' modules with the first frame.
    readonly property QtObject planProvider: app.planProvider
    readonly property QtObject heartProvider: app.heartProvider
    readonly property QtObject plazaProvider: app.plazaProvider
    // Today's plan starts loading with each shell.
    Component.onCompleted: app.shellBuilt()

    property int currentIndex: 0
    // Open once the first frame with the shell has been shown (or, for a window that never
    // renders, shortly after the shell was built): the hidden pages may be built now. Opened
    // after the window's own gate, which takes the shell into the stack of routes, so the
    // pages' Quick Controls find the stack's font.
    readonly property FirstFrameGate _drawn: FirstFrameGate {
        window: shell.Window.window
    }
    Timer {
        interval: 500
        running: !shell._drawn.passed
        onTriggered: shell._drawn.passed = true
    }

    readonly property var tabs: [
        { label: "首页", icon: "home", feature: "Home", screen: "HomeScreen",
          given: ["userProvider", "homeController"] },
        { label: "安排", icon: "calendar", feature: "Plan", screen: "PlanScreen",
          given: ["userProvider", "planProvider", "planController"] },
        { label: "AI 助手", icon: "robot", feature: "Chat", screen: "ChatScreen",
          given: ["userProvider", "chatController"] },
        { label: "社区", icon: "heart", feature: "Community", screen: "CommunityScreen",
          given: ["userProvider", "backendApi", "tasks", "communityController"] },
        { label: "设置", icon: "settings", feature: "Settings", screen: "SettingsScreen",
          given: ["userProvider", "notifications", "clock", "tasks", "prefs", "dataDir", "database", "secureStore",
                  "memory", "backendApi", "reminderHold"] }
    ]

    // The page built for tab `index` (null while it is not built yet).
    function page(index) {
        const loader = pages.itemAt(index);
        return loader ? loader.item : null;
    }

    // From this width on the tabs sit in a rail on the left instead of the bottom bar.
    readonly property bool wide: width >= AppTheme.wideLayoutWidth

    function selectTab(index) {
        if (index >= 0 && index < tabs.length)
            currentIndex = index;
    }

    // Ctrl+1 … Ctrl+5 (⌘1 … ⌘5 on macOS) pick a tab, while the shell is the page on top.
    Repeater {
        model: shell.tabs.length
        delegate: Item {
            id: tabKey
            required property int index
            Shortcut {
                sequence: "Ctrl+" + (tabKey.index + 1)
                context: Qt.WindowShortcut
                enabled: shell.visible
                onActivated: shell.selectTab(tabKey.index)
            }
        }
    }
    // Ctrl+D records a drink from any tab: the home tab's quick-drink sheet opens over the tab
    // shown (the home tab has the same key for itself while it is shown).
    Shortcut {
        sequence: "Ctrl+D"
        context: Qt.WindowShortcut
        enabled: shell.visible && shell.currentIndex !== 0 && shell.page(0) !== null
        onActivated: {
            const home = shell.page(0);
            if (home && typeof home.openQuickSheet === "function")
                home.openQuickSheet();
        }
    }

    // Only the navigation the width calls for is built, the other when the window crosses the
    // line: each has an icon and a label per tab, which a first frame should not pay for twice.
    Loader {
        id: rail
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        active: shell.wide
        visible: active
        z: 1
        sourceComponent: SideNavBar {
            objectName: "sideNavBar"
            items: shell.tabs
            currentIndex: shell.currentIndex
            onSelected: index => shell.currentIndex = index
        }
    }

    StackLayout {
        objectName: "tabStack"
        anchors.left: shell.wide ? rail.right : parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: shell.wide ? parent.bottom : bottomBar.top
        currentIndex: shell.currentIndex

        Repeater {
            id: pages
            model: shell.tabs

            delegate: Loader {
                id: pageLoader
                required property var modelData
                required property int index
                readonly property bool wanted: index === shell.currentIndex || shell._drawn.passed

                // A hidden page is incubated over several frames; the selected one (also a
                // page still incubating when the user picks it) is finished at once.
                asynchronous: index !== shell.currentIndex
                onWantedChanged: build()
                Component.onCompleted: build()

                function build() {
                    if (!wanted || status !== Loader.Null)
                        return;
                    // The binding above may not have seen a new selection yet.
                    if (index === shell.currentIndex)
                        asynchronous = false;
                    // The page's own objects (see TideloApp.given) go with this loader.
                    const props = shell.app.given(modelData.given, pageLoader);
                    setSource(modelData.feature + "/" + modelData.screen + ".qml", props);
                }
            }
        }
    }

    Loader {
        id: bottomBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        active: !shell.wide
        visible: active
        sourceComponent: BottomNavBar {
            objectName: "bottomNavBar"
            items: shell.tabs
            currentIndex: shell.currentIndex
            onSelected: index => shell.currentIndex = index
        }
    }
}
