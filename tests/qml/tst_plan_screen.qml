import QtQuick
import QtQuick.Controls
import QtTest
import Tidelo
import TideloTest

// The plan tab on a real UserProvider and PlanProvider (temporary store, fake clock on
// 2026-03-05; no weather service answers, so without a plan the weather load fails).
TestCase {
    id: test
    name: "PlanScreen"
    when: windowShown
    visible: true
    width: 420
    height: 900

    Component {
        id: fixtureComponent
        UserFixture {}
    }
    Component {
        id: screenComponent
        PlanScreen { anchors.fill: parent }
    }

    readonly property var threeSlots: [
        { time: "12:00", ml: 200, note: "午饭前一杯" },
        { time: "14:30", ml: 300, note: "下午茶时间" },
        { time: "16:00", ml: 250, note: "运动后补水" }
    ]

    // `plan`: slots to store for today first (none: no plan); `at`: [hour, minute] of the day.
    function makeUser(plan, at) {
        const user = fixtureComponent.createObject(test);
        user.setNow(2026, 3, 5, at ? at[0] : 14, at ? at[1] : 10);
        user.setProfile({ weight: 60, dailyGoalMl: 2000 });
        user.load();
        if (plan)
            user.storePlan(plan, 750, [], "杭州");
        return user;
    }
    function makeScreen(user) {
        const screen = createTemporaryObject(screenComponent, test,
                                             Object.assign({ userProvider: user.userProvider }, user.startPlan()));
        verify(screen);
        waitForRendering(screen);  // the positioners place the slot items on the next frame
        return screen;
    }
    function child(item, name) {
        const found = findChild(item, name);
        verify(found, "no " + name);
        return found;
    }
    function overlayChild(screen, name) {
        let found = null;
        tryVerify(() => (found = findChild(screen.Overlay.overlay, name)) !== null, 3000, "no " + name);
        tryVerify(() => found.visible && found.width > 0);
        return found;
    }
    function openedSheet(screen) {
        let sheet = null;
        tryVerify(() => (sheet = findChild(screen.Overlay.overlay, "slotSheet")) !== null);
        tryVerify(() => sheet.sheet && sheet.sheet.opened);
        return sheet;
    }
    function cleanup() {
        Snacks.hide();
    }

    function test_stored_plan_shows_the_result_and_a_collapsed_input() {
        const screen = makeScreen(makeUser(threeSlots));
        compare(screen.planController.status, "hasPlan");
        compare(child(screen, "planDateText").text, "2026年3月5日");
        verify(child(screen, "collapsedInput").visible);
        verify(!child(screen, "expandedInput").visible);
        verify(!child(screen, "generateArea").visible, "no generate button with a plan");
        const section = child(screen, "resultArea").item;
        verify(section);
        compare(section.objectName, "resultSection");
        compare(child(screen, "tickBadge").text, "0/3");
        compare(child(screen, "planTotal").text, "750ml");
        compare(child(screen, "adoptButton").text, "设为今日目标 (750ml)");
        compare(child(screen, "remindButton").text, "同步提醒 (2 个)");
        verify(child(screen, "remindButton").enabled);
        // 60 kg, no weather held: the predictor's figure for the weight alone.
        compare(child(screen, "basicGoalText").text, "2100 ml");
        // 12:00 is past and not ticked: faded; 14:30 is within half an hour and pulses.
        compare(child(screen, "slotItem0").opacity, 0.5);
        verify(child(screen, "slotItem1").pulsing);
        compare(child(screen, "slotItem2").opacity, 1);
        verify(!child(screen, "slotItem2").pulsing);

        // Tapping the collapsed card opens it, with the arrow to close it again.
        mouseClick(child(screen, "expandArea"));
        tryVerify(() => child(screen, "expandedInput").visible);
        verify(child(screen, "collapseButton").visible);
    }

    // The reminders question lists the upcoming times; "取消" leaves everything as it was.
    function test_reminder_question_lists_the_upcoming_times() {
        const screen = makeScreen(makeUser(threeSlots));
        mouseClick(child(screen, "remindButton"));
        compare(overlayChild(screen, "confirmMessage").text,
                "将为 14:30 / 16:00 等 2 个时间点设置提醒，今日已有的计划提醒会被替换。");
        mouseClick(overlayChild(screen, "cancelButton"));
        tryVerify(() => findChild(screen.Overlay.overlay, "confirmButton") === null);
    }

    function test_regenerate_opens_the_input_and_offers_generation() {
        const screen = makeScreen(makeUser(threeSlots));
        // Cancelled: the plan stays.
        mouseClick(child(screen, "regenerateButton"));
        compare(overlayChild(screen, "confirmMessage").text, "当前计划将被清除，需要重新由 AI 生成。确定要重新生成吗？");
        mouseClick(overlayChild(screen, "cancelButton"));
        tryVerify(() => findChild(screen.Overlay.overlay, "confirmButton") === null);
        compare(screen.planController.status, "hasPlan");

        mouseClick(child(screen, "regenerateButton"));
        mouseClick(overlayChild(screen, "confirmButton"));
        tryCompare(screen.planController, "status", "inputReady");
        tryVerify(() => child(screen, "expandedInput").visible);
        compare(child(screen, "resultArea").item, null);
        verify(!child(screen, "collapseButton").visible, "without a plan the card cannot be closed");
        const button = child(screen, "generateButton");
        verify(button.visible);
        compare(button.text, "🤖 AI 生成今日计划");
        verify(button.enabled);
    }

    function test_ticking_a_slot_through_its_sheet() {
        const user = makeUser(threeSlots);
        const screen = makeScreen(user);
        compare(user.userProvider.todayMl, 0);
        mouseClick(child(screen, "slotItem1"));
        const record = child(openedSheet(screen), "recordButton");
        compare(record.text, "记录 300ml");
        mouseClick(record);
        tryCompare(child(screen, "tickBadge"), "text", "1/3");
        compare(user.userProvider.todayMl, 300);
        tryVerify(() => findChild(screen.Overlay.overlay, "slotSheet") === null, 3000, "the sheet closes");
        tryVerify(() => Snacks.currentText() === "✓ 已记录 300ml", 2000, "the toast of the recorded slot");
        const item = child(screen, "slotItem1");
        verify(item.ticked);
        verify(!item.pulsing, "a ticked slot does not pulse");
        compare(item.pulse, 0);

        // Unticking removes the mark; the drink stays in today's total.
        mouseClick(item);
        mouseClick(child(openedSheet(screen), "untickButton"));
        tryCompare(child(screen, "tickBadge"), "text", "0/3");
        compare(user.userProvider.todayMl, 300);
    }

    function test_all_slots_past_ends_the_day() {
        const screen = makeScreen(makeUser(threeSlots, [20, 0]));
        const button = child(screen, "remindButton");
        compare(button.text, "今日计划已结束");
        verify(!button.enabled);
        for (let i = 0; i < 3; ++i)
            compare(child(screen, "slotItem" + i).opacity, 0.5);
    }

    // Without a plan the weather load fails here: the error with the city search under it; a
    // padded name is searched for as typed without the spaces, a blank one not at all.
    function test_weather_error_and_city_search() {
        const screen = makeScreen(makeUser(null));
        tryCompare(screen.planController, "status", "weatherError");
        verify(child(screen, "expandedInput").visible);
        compare(child(screen, "weatherErrorText").text, "无法连接天气服务，请检查网络后重试");
        verify(child(screen, "citySearchRow").visible);
        const button = child(screen, "generateButton");
        compare(button.text, "🤖 AI 生成今日计划");
        verify(!button.enabled);

        const field = child(screen, "cityField");
        field.forceActiveFocus();
        field.text = "   ";
        keyClick(Qt.Key_Return);
        compare(screen.planController.status, "weatherError", "blank text searches nothing");

        field.text = "  杭州  ";
        keyClick(Qt.Key_Return);
        tryCompare(screen.planController, "status", "weatherError");
        compare(child(screen, "weatherErrorText").text, "无法连接天气服务，请检查网络后重试", "the service, not the city, is at fault");
        compare(field.text, "  杭州  ", "the field keeps its text");
        verify(child(screen, "citySearchRow").visible);
    }
}
