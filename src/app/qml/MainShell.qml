import QtQuick
import QtQuick.Layouts
import Tidelo

// The main shell: five tabs behind a bottom navigation bar. All five pages are built together
// when the shell is built and stay alive; only the selected one is visible, so each keeps its
// state (scroll position, chat input, running requests), and switching tabs reloads nothing.
//
// A tab's page is <screen>.qml (see `tabs`); the screen declares the properties named in its
// `given` list, e.g.
//     required property UserProvider userProvider
// The tabs whose controllers act through the services (chat, community, settings) are given
// `services`; the others only the state they show.
Item {
    id: shell

    required property AppServices services
    readonly property UserProvider userProvider: services.user

    // The per-shell controllers: created once with the shell (today's plan starts loading) and
    // disposed with it, handed to the plan and community tabs (see `given` below). They are
    // built when the services are bound, before the shell's Component.onCompleted builds
    // the pages.
    ShellControllers {
        id: controllers
        services: shell.services
    }
    readonly property QtObject planProvider: controllers.planProvider
    readonly property QtObject heartProvider: controllers.heartProvider
    readonly property QtObject plazaProvider: controllers.plazaProvider

    property int currentIndex: 0

    readonly property var tabs: [
        { label: "首页", icon: "home", screen: "HomeScreen", given: ["userProvider"] },
        { label: "安排", icon: "calendar", screen: "PlanScreen", given: ["userProvider", "planProvider"] },
        { label: "AI 助手", icon: "robot", screen: "ChatScreen", given: ["services"] },
        { label: "社区", icon: "heart", screen: "CommunityScreen",
          given: ["services", "heartProvider", "plazaProvider"] },
        { label: "设置", icon: "settings", screen: "SettingsScreen", given: ["services"] }
    ]

    // The page built for tab `index`.
    function page(index) {
        const loader = pages.itemAt(index);
        return loader ? loader.item : null;
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        StackLayout {
            objectName: "tabStack"
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: shell.currentIndex

            Repeater {
                id: pages
                model: shell.tabs

                delegate: Loader {
                    required property var modelData
                    required property int index

                    asynchronous: false
                    Component.onCompleted: {
                        const props = {};
                        for (const name of modelData.given)
                            props[name] = shell[name];
                        setSource(modelData.screen + ".qml", props);
                    }
                }
            }
        }

        BottomNavBar {
            objectName: "bottomNavBar"
            Layout.fillWidth: true
            items: shell.tabs
            currentIndex: shell.currentIndex
            onSelected: index => shell.currentIndex = index
        }
    }
}
