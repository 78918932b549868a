import QtQuick
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Home

// The home tab: the day at a glance (greeting, ring, what is left, the weather goal card, three
// counters, today's drinks, the month's hit days) and the way to record a drink (the "喝水打卡"
// button, or Ctrl+D / ⌘D, opens the quick-drink sheet). Five quick taps on the logo open the
// debug screen. Everything is read from the UserProvider and rebuilt on its change signal.
Item {
    id: screen

    required property UserProvider userProvider
    // Built once on the same provider by the app; the cards and sheets below are handed it.
    required property HomeController homeController

    // Ring animation value (0 → 1): the ring shows progress × this.
    property real ringValue: 0
    // Entrance animation value (0 → 1): drives the staggered drink rows.
    property real entranceValue: 0
    // Celebration animation value (0 → 1): the hero card's scale sequence.
    property real celebrationValue: 1
    // "还差" counts towards the remaining amount over 600 ms.
    property real remainingShown: 0
    // An open quick-drink sheet or cup manager (so Ctrl+D does not stack a second one).
    property var _openSheet: null

    readonly property alias celebration: celebration
    readonly property alias ringAnimation: ringAnimation
    readonly property int maxContentWidth: AppTheme.contentMaxWidth

    // Emitted as the debug screen is opened (five quick logo taps).
    signal debugRequested()

    objectName: "homeScreen"

    NumberAnimation {
        id: ringAnimation
        target: screen
        property: "ringValue"
        from: 0
        to: 1
        duration: 1200
        easing.type: Easing.OutCubic
    }
    NumberAnimation {
        id: entranceAnimation
        target: screen
        property: "entranceValue"
        from: 0
        to: 1
        duration: 800
    }
    NumberAnimation {
        id: celebration
        target: screen
        property: "celebrationValue"
        from: 0
        to: 1
        duration: 600
        easing.type: Easing.InOutQuad
    }
    Behavior on remainingShown {
        NumberAnimation { duration: 600; easing.type: Easing.OutCubic }
    }

    // 1.0 → 1.15 over the first 30 %, → 0.95 over the next 30 %, → 1.0 over the last 40 %.
    function celebrationScale(t) {
        if (t <= 0.3)
            return 1.0 + 0.15 * (t / 0.3);
        if (t <= 0.6)
            return 1.15 - 0.2 * ((t - 0.3) / 0.3);
        return 0.95 + 0.05 * ((t - 0.6) / 0.4);
    }

    Component.onCompleted: {
        ringAnimation.start();
        entranceAnimation.start();
        remainingShown = Qt.binding(() => screen.userProvider.remainingMl);
    }

    Connections {
        target: screen.userProvider
        function onChanged() {
            // Every change while the goal is met plays the celebration again, unless it is still
            // playing.
            if (screen.userProvider.progress >= 1 && !celebration.running)
                celebration.restart();
        }
    }

    // The sheets are loaded when first opened: declared here they would be compiled with the
    // screen, in front of its first frame.
    property Component _quickSheet: null
    property Component _managerSheet: null
    function _sheet(name) {
        return Qt.createComponent(Qt.resolvedUrl(name + ".qml"));
    }

    // Opens the quick-drink sheet with a copy of the cups as they are now.
    function openQuickSheet() {
        if (_openSheet)
            return;
        if (!_quickSheet)
            _quickSheet = _sheet("QuickDrinkSheet");
        const promise = AppDialogs.showAppModalSheet(screen, _quickSheet, {
            presets: screen.userProvider.drinkPresets,
            selectCallback: (preset, sheet) => screen.recordPreset(preset, sheet)
        });
        _openSheet = promise;
        promise.then(result => {
            if (!screen)
                return;
            screen._openSheet = null;
            if (result === "manage")
                screen.openManager();
        });
    }

    function openManager() {
        if (_openSheet)
            return;
        if (!_managerSheet)
            _managerSheet = _sheet("ManagePresetsSheet");
        const promise = AppDialogs.showAppModalSheet(screen, _managerSheet, {
            userProvider: screen.userProvider,
            controller: screen.homeController
        });
        _openSheet = promise;
        promise.then(() => {
            if (screen)
                screen._openSheet = null;
        });
    }

    // The quick sheet's selection: record (not awaited), close the sheet, replay the ring, and say so.
    function recordPreset(preset, sheet) {
        screen.homeController.addDrink(preset.ml, preset.name, preset.icon);
        if (sheet)
            sheet.done("recorded");
        ringAnimation.restart();
        Snacks.show(screen, preset.icon + " 已记录 " + preset.ml + "ml，继续加油！");
    }

    function onLogoTap() {
        const left = screen.homeController.logoTap();
        if (left === 0) {
            Snacks.hide();
            debugRequested();
            AppNavigator.pushNamed(screen, "/debug");
            return;
        }
        Snacks.show(screen, "再点 " + left + " 次进入调试模式", 800);
    }

    Shortcut {
        sequence: "Ctrl+D"  // ⌘D on macOS
        context: Qt.WindowShortcut
        enabled: screen.visible && !screen._openSheet
        onActivated: screen.openQuickSheet()
    }

    Rectangle {
        anchors.fill: parent
        color: AppColors.background
    }

    // Header bar: the logo badge (tappable), the name and the caption.
    AppPageHeader {
        id: header
        objectName: "homeHeader"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right

        RowLayout {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10

            Rectangle {
                objectName: "logoBadge"
                implicitWidth: 40
                implicitHeight: 40
                radius: 20
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: AppColors.primary }
                    GradientStop { position: 1; color: AppColors.primaryDark }
                }
                Text {
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    anchors.centerIn: parent
                    text: "润"
                    color: "#FFFFFF"
                    font.pixelSize: 20
                    font.bold: true
                }
                MouseArea {
                    objectName: "logoTapArea"
                    anchors.fill: parent
                    onClicked: screen.onLogoTap()
                }
            }
            Column {
                spacing: 0
                AppText {
                    textStyle: AppTheme.titleLarge
                    text: "润汀记"
                }
                MonoText {
                    text: "TI DE LO"
                    color: AppColors.textHint
                    font.pixelSize: 10
                }
            }
        }
    }

    AppScrollColumn {
        id: scroller
        objectName: "homeScroller"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        HeroCard {
            objectName: "heroCard"
            Layout.fillWidth: true
            controller: screen.homeController
            userProvider: screen.userProvider
            ringValue: screen.ringValue
            remainingShown: screen.remainingShown
            scale: screen.celebrationScale(screen.celebrationValue)
            onDrinkRequested: screen.openQuickSheet()
        }

        WeatherGoalCard {
            objectName: "weatherGoalCard"
            Layout.fillWidth: true
            controller: screen.homeController
        }

        RowLayout {
            objectName: "counters"
            Layout.fillWidth: true
            Layout.bottomMargin: 16
            spacing: 10
            HomeCounter {
                objectName: "logCounter"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                value: String(screen.userProvider.logModel.count)
                label: "今日打卡"
                figureColor: AppColors.primary
            }
            HomeCounter {
                objectName: "streakCounter"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                value: String(screen.userProvider.streakDays)
                label: "🔥连续天数"
                figureColor: AppColors.warning
            }
            HomeCounter {
                objectName: "amountCounter"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                value: String(screen.userProvider.todayMl)
                unit: "ml"
                label: "已喝水量"
            }
        }

        DrinkListCard {
            objectName: "drinkListCard"
            Layout.fillWidth: true
            userProvider: screen.userProvider
            entrance: screen.entranceValue
            onDrinkRequested: screen.openQuickSheet()
            // The same drink again, as if its cup had been picked in the sheet.
            onAgainRequested: log => screen.recordPreset({ ml: log.ml, name: log.description, icon: log.icon }, null)
        }

        // This month's calendar, below the cards: a window of usual height shows it only once
        // scrolled, so it is built after the screen's first frame, unless the window is tall
        // enough for that frame to show it. The cards above it are built by then, and the
        // column's height without it is where its top will be at the least (wrapped texts only
        // grow once the column gives them their widths).
        Loader {
            id: calendarSlot
            Layout.fillWidth: true
            readonly property bool inFirstView: screen.Window.height > 0
                && scroller.y + scroller.column.y + scroller.column.implicitHeight - versionLabel.implicitHeight
                   < screen.Window.height
            // Asked once the screen is complete (its texts laid out), and again if the window
            // grows before the first frame.
            property bool _complete: false
            onInFirstViewChanged: if (inFirstView && _complete) build(false)
            Component.onCompleted: {
                _complete = true;
                if (inFirstView)
                    build(false);
            }

            function build(later) {
                if (status !== Loader.Null)
                    return;
                asynchronous = later;
                setSource("MonthCalendarCard.qml",
                          { objectName: "monthCalendarCard", userProvider: screen.userProvider, controller: screen.homeController });
            }
            readonly property FirstFrameGate _drawn: FirstFrameGate {
                window: screen.Window.window
                onPassedChanged: calendarSlot.build(true)
            }
        }

        Text {
            id: versionLabel
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            objectName: "versionLabel"
            Layout.alignment: Qt.AlignHCenter
            text: "v2.5.1"
            color: AppColors.textHint
            font.pixelSize: 11
        }
    }
}
