import QtQuick
import QtQuick.Controls
import QtTest
import Tidelo
import TideloTest

TestCase {
    id: test
    name: "SettingsScreen"
    when: windowShown
    width: 440
    height: 900

    Component { id: fixtureComponent; SettingsFixture {} }
    Component { id: screenComponent; SettingsScreen { anchors.fill: parent } }
    Component { id: spyComponent; SignalSpy {} }

    function make(profile) {
        const fixture = createTemporaryObject(fixtureComponent, test);
        if (profile)
            fixture.setProfile(profile);
        const screen = createTemporaryObject(screenComponent, test.Window.window.contentItem,
                                             fixture.given(["userProvider", "notifications", "clock", "tasks", "prefs",
                                                            "dataDir", "database", "secureStore", "memory",
                                                            "backendApi"]));
        verify(screen);
        return { fixture: fixture, screen: screen, settings: screen.controller };
    }

    function child(o, name) {
        const item = findChild(o.screen, name);
        verify(item, name);
        return item;
    }

    // Scrolls the list so that `item` is in view, then returns it.
    function reveal(o, name) {
        const item = child(o, name);
        const list = child(o, "settingsList");
        const y = item.mapToItem(list.contentItem, 0, 0).y;
        list.contentY = Math.max(0, Math.min(y - 40, list.contentHeight - list.height));
        wait(20);
        return item;
    }

    function slideTo(slider, value) {
        const pos = (value - slider.from) / (slider.to - slider.from);
        const handle = slider.handle.width;
        mouseClick(slider, slider.leftPadding + handle / 2 + pos * (slider.availableWidth - handle), slider.height / 2);
    }

    function badge(o, name) { return findChild(child(o, name), "badgeText").text; }

    function save(o) {
        mouseClick(reveal(o, "saveButton"));
        tryVerify(() => child(o, "savedMessage").visible);
        compare(child(o, "savedMessage").text, "设置已保存 ✓");
        compare(String(child(o, "savedMessage").color), "#1a2340");
    }

    function test_cards_in_order() {
        const o = make();
        const names = ["basicCard", "switchCard", "timesCard", "archiveCard", "aiCard", "testCard", "versionBlock"];
        const titles = ["⚙️ 基本设置", "🔔 提醒开关", "⏰ 提醒时间", "🧠 AI 健康档案", "🤖 AI 服务", "🧪 模拟测试"];
        let lastY = -1;
        for (let i = 0; i < names.length; ++i) {
            const item = child(o, names[i]);
            verify(item.y > lastY, names[i]);
            lastY = item.y;
            if (i < titles.length)
                compare(findChild(item, "cardTitle").text, titles[i]);
        }
        compare(findChild(o.screen, "headerTitle").text, "个人设置");
    }

    function test_weight_sets_the_goal_and_the_goal_slider_overrides_it() {
        const o = make();
        const cases = [[70, 2450], [120, 4000], [40, 1500]];
        for (const [kg, goal] of cases) {
            slideTo(child(o, "weightSlider"), kg);
            compare(o.settings.weight, kg);
            compare(o.settings.goalMl, goal);
            compare(badge(o, "weightBadge"), kg + "kg");
            compare(badge(o, "goalBadge"), goal + "ml");
            compare(child(o, "goalSlider").value, goal);
        }
        slideTo(child(o, "goalSlider"), 2800);
        compare(o.settings.goalMl, 2800);
        compare(o.settings.weight, 40);
        // Nothing is written before saving.
        compare(o.fixture.storedProfile().dailyGoalMl, undefined);
        save(o);
        compare(o.fixture.storedProfile().dailyGoalMl, 2800);
        compare(o.fixture.storedProfile().weight, 40);
    }

    function test_out_of_range_values_sit_at_the_slider_ends() {
        const o = make({ weight: 150, dailyGoalMl: 4500 });
        compare(child(o, "weightSlider").value, 120);
        compare(badge(o, "weightBadge"), "150kg");
        compare(child(o, "goalSlider").value, 4000);
        compare(badge(o, "goalBadge"), "4500ml");
        mouseClick(reveal(o, "styleChip_严肃"));
        save(o);
        const p = o.fixture.storedProfile();
        compare(p.weight, 150);
        compare(p.dailyGoalMl, 4500);
        compare(p.reminderStyle, "严肃");
    }

    function test_stored_interval_of_45_minutes() {
        const o = make({ reminderIntervalMin: 45 });
        for (const minutes of [30, 60, 90, 120])
            verify(!child(o, "intervalChip_" + minutes).selected, minutes);
        compare(child(o, "infoText").text, "将在 07:00 ~ 23:00 间每2小时提醒");
        save(o);
        compare(o.fixture.storedProfile().reminderIntervalMin, 45);
        mouseClick(reveal(o, "intervalChip_30"));
        verify(child(o, "intervalChip_30").selected);
        compare(child(o, "infoText").text, "将在 07:00 ~ 23:00 间每30分钟提醒");
    }

    function test_times_from_the_picker() {
        const o = make();
        const row = reveal(o, "bedTimeRow");
        mouseClick(findChild(row, "timeChip"));
        tryVerify(() => findChild(o.screen.Overlay.overlay, "hourField") !== null);
        const hour = findChild(o.screen.Overlay.overlay, "hourField");
        compare(hour.text, "23");
        tryVerify(() => hour.activeFocus);
        hour.selectAll();
        keyClick("2");
        keyClick("2");
        const minute = findChild(o.screen.Overlay.overlay, "minuteField");
        mouseClick(minute);
        minute.selectAll();
        keyClick("3");
        mouseClick(findChild(o.screen.Overlay.overlay, "timeConfirmButton"));
        tryCompare(o.settings, "bedTime", "22:03");
        compare(child(o, "infoText").text, "将在 07:00 ~ 22:03 间每1.5小时提醒");
    }

    function test_saving_with_reminders_off_cancels_everything() {
        const o = make();
        o.fixture.scheduleSomeReminders();
        verify(o.fixture.scheduledCount() > 1);
        mouseClick(reveal(o, "remindersSwitch"));
        compare(o.settings.remindersOn, false);
        save(o);
        compare(o.fixture.scheduledCount(), 0);
        compare(o.fixture.permissionRequests(), 0);
        compare(o.fixture.storedProfile().notificationsEnabled, false);
    }

    function test_saving_with_reminders_on_reschedules() {
        const o = make();
        mouseClick(reveal(o, "intervalChip_60"));
        save(o);
        compare(o.fixture.permissionRequests(), 1);
        verify(o.fixture.scheduledCount() > 0);
        compare(o.fixture.storedProfile().reminderIntervalMin, 60);
    }

    function test_test_button_uses_the_unsaved_style() {
        const o = make();
        mouseClick(reveal(o, "styleChip_活泼"));
        verify(child(o, "styleChip_活泼").selected);
        mouseClick(reveal(o, "testButton"));
        tryVerify(() => o.fixture.shownBodies().length === 1);
        verify(o.fixture.messagesForStyle("活泼").indexOf(o.fixture.shownBodies()[0]) >= 0);
        compare(o.fixture.storedProfile().reminderStyle, undefined);
    }

    function test_test_button_says_when_no_notification_server_answers() {
        const o = make();
        o.fixture.setNotificationsFailing(true);
        mouseClick(reveal(o, "testButton"));
        // Toasts of earlier tests may still be in the window's overlay: look for this one.
        const errorToasts = () => {
            const found = [];
            const overlay = o.screen.Overlay.overlay;
            for (let i = 0; i < overlay.children.length; ++i) {
                const item = overlay.children[i];
                if (item.objectName === "appToast" && item.kind === "error")
                    found.push(item.message);
            }
            return found;
        };
        tryVerify(() => errorToasts().length > 0, 5000);
        compare(errorToasts(), ["没有通知服务响应，提醒无法显示。请确认系统通知服务正在运行"]);
    }

    function test_version_taps_data() {
        return [
            { tag: "gaps of 3 s still count", taps: [0, 3, 6, 9, 12], opensAt: 4 },
            { tag: "a 4 s pause starts a new series", taps: [0, 1, 2, 6, 7, 8, 9], opensAt: -1 },
            { tag: "the new series opens at its fifth tap", taps: [0, 1, 2, 6, 7, 8, 9, 10], opensAt: 7 }
        ];
    }
    function test_version_taps(data) {
        const o = make();
        const spy = createTemporaryObject(spyComponent, test, { target: o.settings, signalName: "openDebugRequested" });
        const block = reveal(o, "versionTapArea");
        let last = 0;
        for (let i = 0; i < data.taps.length; ++i) {
            o.fixture.advanceMs((data.taps[i] - last) * 1000);
            last = data.taps[i];
            mouseClick(block);
            compare(spy.count, i >= data.opensAt && data.opensAt >= 0 ? 1 : 0, "after tap " + i);
        }
    }

    function test_page_follows_outside_changes_unless_edited() {
        const o = make();
        o.fixture.setProfile({ dailyGoalMl: 2600 });
        compare(badge(o, "goalBadge"), "2600ml");
        mouseClick(reveal(o, "styleChip_严肃"));
        o.fixture.setProfile({ dailyGoalMl: 3100 });
        compare(badge(o, "goalBadge"), "2600ml");
        compare(o.settings.hasUnsavedEdits, true);
    }

    function test_health_archive_opens_as_a_page() {
        const o = make();
        mouseClick(reveal(o, "archiveButton"));
        let archive = null;
        tryVerify(() => (archive = findChild(o.screen, "emptyState")) !== null);
        verify(archive.visible);
        // Escape leaves it, as the back arrow does.
        keyClick(Qt.Key_Escape);
        tryVerify(() => findChild(o.screen, "emptyState") === null);
        verify(o.screen.visible);
    }

    function test_ai_card_stores_the_key_without_showing_it() {
        const o = make();
        const card = o.screen.aiCard;
        o.screen.showAiCard();
        compare(findChild(card, "keyStatusText").text, "未设置");
        const field = findChild(card, "apiKeyField");
        mouseClick(field);
        for (const ch of "sk-test-0123456789")
            keyClick(ch);
        verify(field.displayText.indexOf("sk-") < 0, "the field masks what is typed");
        mouseClick(findChild(card, "saveKeyButton"));
        tryCompare(findChild(card, "keyStatusText"), "text", "已设置");
        compare(field.text, "");
        compare(o.fixture.storedApiKey(), "sk-test-0123456789");
        for (const line of o.fixture.logLines())
            verify(line.indexOf("sk-test-0123456789") < 0, line);

        mouseClick(findChild(card, "removeKeyButton"));
        tryVerify(() => findChild(o.screen.Overlay.overlay, "confirmButton") !== null);
        wait(250);
        mouseClick(findChild(o.screen.Overlay.overlay, "confirmButton"));
        tryCompare(findChild(card, "keyStatusText"), "text", "未设置");
        compare(o.fixture.storedApiKey(), "");
    }

    function test_ai_card_address_and_proxy_switch() {
        const o = make();
        const card = o.screen.aiCard;
        o.screen.showAiCard();
        const field = findChild(card, "baseUrlField");
        field.text = "http://api.example.com";
        mouseClick(findChild(card, "saveUrlButton"));
        verify(findChild(card, "baseUrlError").visible);
        compare(card.controller.baseUrl, "");
        field.text = "https://api.example.com/";
        mouseClick(findChild(card, "saveUrlButton"));
        verify(!findChild(card, "baseUrlError").visible);
        compare(card.controller.baseUrl, "https://api.example.com");
        const proxy = findChild(card, "proxySwitch");
        verify(proxy.checked);
        mouseClick(proxy);
        compare(card.controller.useBackendProxy, false);
    }

    // The export dialog opens in the documents folder on today's suggested file name.
    function test_export_offers_todays_file_in_the_documents_folder() {
        const o = make(null);
        const button = child(o, "exportButton");
        button.clicked();
        const dialog = o.screen.exportDialogForTest;
        tryVerify(() => dialog.visible, 2000);
        const file = decodeURIComponent(dialog.selectedFile.toString());
        verify(/\/润汀记-饮水记录-\d{4}-\d{2}-\d{2}\.csv$/.test(file), file);
        compare(dialog.currentFolder.toString(), o.screen.documentsFolderForTest.toString());
        dialog.reject();
    }
}
