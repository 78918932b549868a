import QtQuick
import QtQuick.Controls
import QtTest
import Tidelo
import TideloTest

TestCase {
    id: test
    name: "OnboardingScreen"
    when: windowShown
    width: 420
    height: 860

    Component { id: fixtureComponent; SettingsFixture {} }
    Component { id: screenComponent; OnboardingScreen { anchors.fill: parent } }
    Component {
        id: spyComponent
        SignalSpy { signalName: "finished" }
    }

    function make() {
        const fixture = createTemporaryObject(fixtureComponent, test);
        const screen = createTemporaryObject(screenComponent, test.Window.window.contentItem,
                                             fixture.given(["userProvider", "notifications", "tasks"]));
        verify(screen);
        const spy = createTemporaryObject(spyComponent, test, { target: screen });
        waitForRendering(screen);
        return { fixture: fixture, screen: screen, spy: spy };
    }

    function child(o, name) {
        const item = findChild(o.screen, name);
        verify(item, name);
        return item;
    }

    // Presses a step's button once the pager has come to rest on that step.
    function press(o, name) {
        const pages = child(o, "pages");
        const pager = child(o, "pager");
        tryVerify(() => pages.x === -o.screen.controller.stepIndex * pager.width, 2000);
        mouseClick(child(o, name));
    }

    // Waits until exactly the expected bars are lit (their colour change is animated).
    function expectBars(o, expected) {
        const lit = () => [0, 1, 2, 3].map(i => String(child(o, "stepBar" + i).color) === "#29b6f6");
        tryVerify(() => JSON.stringify(lit()) === JSON.stringify(expected), 3000, "lit bars " + JSON.stringify(expected));
    }

    function waitForStep(o, index) {
        tryVerify(() => child(o, "pages").x === -index * child(o, "pager").width, 2000);
    }

    // Clicks the slider where `value` sits on it.
    function slideTo(slider, value) {
        const pos = (value - slider.from) / (slider.to - slider.from);
        const handle = slider.handle.width;
        mouseClick(slider, slider.leftPadding + handle / 2 + pos * (slider.availableWidth - handle), slider.height / 2);
    }

    function test_untouched_finish_saves_the_defaults_and_asks_nothing() {
        const o = make();
        expectBars(o, [true, false, false, false]);
        press(o, "continueButton0");
        expectBars(o, [true, true, false, false]);
        compare(child(o, "recommendationText").text, "根据你的体重推荐 2275ml");
        compare(findChild(child(o, "goalPill"), "pillText").text, "每日目标: 2275 ml");
        press(o, "continueButton1");
        compare(child(o, "previewText").text, "07:00 ~ 23:00 · 每1.5 小时一次");
        press(o, "continueButton2");
        expectBars(o, [true, true, true, true]);
        press(o, "laterButton");
        compare(o.spy.count, 1);
        tryVerify(() => o.fixture.storedProfile().onboardingCompleted === true);
        const p = o.fixture.storedProfile();
        compare(p.nickname, "用户");
        compare(p.gender, "男");
        compare(p.activityLevel, "久坐");
        compare(p.weight, 65);
        compare(p.dailyGoalMl, 2275);
        compare(p.wakeTime, "07:00");
        compare(p.bedTime, "23:00");
        compare(p.reminderIntervalMin, 90);
        compare(p.reminderStyle, "温柔");
        compare(p.notificationsEnabled, true);
        compare(o.fixture.permissionRequests(), 0);
        compare(o.fixture.scheduledCount(), 0);
    }

    function test_answers_of_the_first_step_are_saved() {
        const o = make();
        mouseClick(child(o, "nicknameField"));
        keyClick("A");
        keyClick("n");
        mouseClick(child(o, "chip_女"));
        mouseClick(child(o, "chip_高强度"));
        tryVerify(() => String(child(o, "chip_女").color) === "#29b6f6");
        tryVerify(() => String(child(o, "chip_男").color) === "#eff4fb");
        o.screen.controller.finishOnboarding();
        tryVerify(() => o.fixture.storedProfile().onboardingCompleted === true);
        const p = o.fixture.storedProfile();
        compare(p.nickname, "An");
        compare(p.gender, "女");
        compare(p.activityLevel, "高强度");
    }

    function test_weight_slider_sets_the_goal_data() {
        return [
            { tag: "40 kg", kg: 40, goal: 1500, subtitle: "根据你的体重推荐 1400ml" },
            { tag: "150 kg", kg: 150, goal: 4000, subtitle: "根据你的体重推荐 5250ml" },
            { tag: "80 kg", kg: 80, goal: 2800, subtitle: "根据你的体重推荐 2800ml" }
        ];
    }
    function test_weight_slider_sets_the_goal(data) {
        const o = make();
        slideTo(child(o, "weightSlider"), data.kg);
        compare(o.screen.controller.weight, data.kg);
        compare(findChild(child(o, "weightPill"), "pillText").text, data.kg + " kg");
        press(o, "continueButton0");
        waitForStep(o, 1);
        compare(child(o, "recommendationText").text, data.subtitle);
        compare(findChild(child(o, "goalPill"), "pillText").text, "每日目标: " + data.goal + " ml");
        compare(child(o, "goalRing").progress, data.goal / 4000);
        // The goal slider then overrides the weight-derived goal.
        slideTo(child(o, "goalSlider"), 3000);
        compare(o.screen.controller.goalMl, 3000);
        compare(o.screen.controller.weight, data.kg);
    }

    function test_thirty_minute_chip() {
        const o = make();
        press(o, "continueButton0");
        press(o, "continueButton1");
        waitForStep(o, 2);
        mouseClick(child(o, "chip_30 分钟"));
        compare(child(o, "previewText").text, "07:00 ~ 23:00 · 每30 分钟一次");
        press(o, "continueButton2");
        press(o, "laterButton");
        tryVerify(() => o.fixture.storedProfile().reminderIntervalMin === 30);
    }

    function test_wake_time_from_the_picker_and_cancel() {
        const o = make();
        press(o, "continueButton0");
        press(o, "continueButton1");
        const wake = child(o, "wakeTimeField");
        waitForStep(o, 2);
        // A cancelled picker changes nothing.
        mouseClick(wake);
        tryVerify(() => findChild(o.screen.Overlay.overlay, "timeCancelButton") !== null);
        mouseClick(findChild(o.screen.Overlay.overlay, "timeCancelButton"));
        tryVerify(() => findChild(o.screen.Overlay.overlay, "timeCancelButton") === null);
        compare(o.screen.controller.wakeTime, "07:00");

        mouseClick(wake);
        tryVerify(() => findChild(o.screen.Overlay.overlay, "hourField") !== null);
        const hour = findChild(o.screen.Overlay.overlay, "hourField");
        const minute = findChild(o.screen.Overlay.overlay, "minuteField");
        tryVerify(() => hour.activeFocus);
        hour.selectAll();
        keyClick("6");
        mouseClick(minute);
        minute.selectAll();
        keyClick("5");
        mouseClick(findChild(o.screen.Overlay.overlay, "timeConfirmButton"));
        tryCompare(o.screen.controller, "wakeTime", "06:05");
        compare(findChild(wake, "timeText").text, "06:05");
        compare(child(o, "previewText").text, "06:05 ~ 23:00 · 每1.5 小时一次");
        press(o, "continueButton2");
        press(o, "laterButton");
        tryVerify(() => o.fixture.storedProfile().wakeTime === "06:05");
    }

    function test_enabling_notifications_schedules_then_finishes_data() {
        return [
            { tag: "granted", granted: true },
            { tag: "refused", granted: false }
        ];
    }
    function test_enabling_notifications_schedules_then_finishes(data) {
        const o = make();
        o.fixture.setPermission(data.granted);
        press(o, "continueButton0");
        press(o, "continueButton1");
        press(o, "continueButton2");
        press(o, "enableNotificationsButton");
        tryCompare(o.spy, "count", 1);
        compare(o.fixture.permissionRequests(), 1);
        compare(o.fixture.scheduledCount() > 0, data.granted);
        tryVerify(() => o.fixture.storedProfile().onboardingCompleted === true);
        compare(o.fixture.storedProfile().notificationsEnabled, true);
    }

    function test_nothing_is_saved_before_the_finish() {
        const o = make();
        press(o, "continueButton0");
        press(o, "continueButton1");
        press(o, "continueButton2");
        wait(50);
        compare(o.fixture.storedProfile().onboardingCompleted, undefined);
        compare(o.spy.count, 0);
    }
}
