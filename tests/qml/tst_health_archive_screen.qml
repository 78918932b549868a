import QtQuick
import QtQuick.Controls
import QtTest
import Tidelo
import TideloTest

TestCase {
    id: test
    name: "HealthArchiveScreen"
    when: windowShown
    width: 420
    height: 860

    Component { id: fixtureComponent; SettingsFixture {} }
    Component { id: screenComponent; HealthArchiveScreen { anchors.fill: parent } }

    function makeFixture() {
        return createTemporaryObject(fixtureComponent, test);
    }
    function open(fixture) {
        const screen = createTemporaryObject(screenComponent, test.Window.window.contentItem,
                                             fixture.given(["memory", "backendApi", "clock", "tasks"]));
        verify(screen);
        // The facts are read once the page is complete; their tiles are placed by the next frame.
        waitForRendering(screen);
        return screen;
    }

    function groupTitles(screen) {
        const titles = [];
        for (const key of ["health", "preference", "event"]) {
            const card = findChild(screen, "group_" + key);
            if (card)
                titles.push({ y: card.y, title: findChild(card, "groupTitle").text, count: findChild(card, "groupCount").text });
        }
        titles.sort((a, b) => a.y - b.y);
        return titles.map(t => t.title + " " + t.count);
    }

    function tile(screen, id) {
        const item = findChild(screen, "fact_" + id);
        verify(item, "fact " + id);
        return item;
    }

    function test_empty_archive() {
        const screen = open(makeFixture());
        verify(findChild(screen, "emptyState").visible);
        verify(!findChild(screen, "archiveList").visible);
        compare(findChild(screen, "headerTitle").text, "AI 健康档案");
        compare(findChild(screen, "headerTrailing").text, "0 条");
    }

    function test_groups_tiles_and_date_texts() {
        const fixture = makeFixture();
        // The clock stands at 2026-03-05 09:00.
        fixture.addFact("1", "reminder", "周五复查血压", 30, 3);
        fixture.addFact("2", "habit", "每天早上喝一杯温水", 72, 3);
        fixture.addFact("3", "preference", "不喜欢喝冰水", 10, 4);     // yesterday 23:00: still today
        fixture.addFact("4", "sleep", "最近睡得晚", 24 * 10, 3);      // 23 February
        fixture.addFact("5", "health", "有轻度高血压", 24 * 5, 5);
        const screen = open(fixture);
        verify(!findChild(screen, "emptyState").visible);
        compare(findChild(screen, "headerTrailing").text, "5 条");
        compare(groupTitles(screen), ["❤️ 健康档案 2 条", "⭐ 偏好习惯 2 条", "📌 待关注事件 1 条"]);

        const dates = { "1": "昨天", "2": "3天前", "3": "今天", "4": "2/23", "5": "5天前" };
        for (const id in dates)
            compare(findChild(tile(screen, id), "factDates").text, dates[id], id);
        verify(findChild(tile(screen, "3"), "importantStar").visible);
        verify(findChild(tile(screen, "5"), "importantStar").visible);
        verify(!findChild(tile(screen, "2"), "importantStar").visible);
        // Newest first within a group.
        verify(tile(screen, "3").y < tile(screen, "2").y);
        verify(tile(screen, "5").y < tile(screen, "4").y);
    }

    // Opens the delete question for a fact and returns the overlay's dialog parts.
    function askDelete(screen, id) {
        mouseClick(findChild(tile(screen, id), "deleteButton"));
        tryVerify(() => findChild(screen.Overlay.overlay, "confirmButton") !== null);
        wait(250);
        return {
            message: findChild(screen.Overlay.overlay, "confirmMessage").text,
            title: findChild(screen.Overlay.overlay, "dialogTitle").text,
            confirm: findChild(screen.Overlay.overlay, "confirmButton"),
            cancel: findChild(screen.Overlay.overlay, "cancelButton")
        };
    }

    function test_long_fact_is_quoted_to_twenty_characters_and_cancel_keeps_it() {
        const fixture = makeFixture();
        fixture.addFact("1", "health", "一二三四五六七八九十一二三四五六七八九十多出五个字", 1, 3);
        const screen = open(fixture);
        const d = askDelete(screen, "1");
        compare(d.title, "删除记录");
        compare(d.message, "确定删除「一二三四五六七八九十一二三四五六七八九十…」？");
        compare(d.confirm.text, "删除");
        compare(String(d.confirm.fillColor), "#e64a6a");
        mouseClick(d.cancel);
        tryVerify(() => findChild(screen.Overlay.overlay, "confirmButton") === null);
        compare(fixture.factIds(), ["1"]);
    }

    function test_delete_outcomes_data() {
        return [
            { tag: "signed out: local only", signedIn: false, onServer: false, reachable: true, deleted: true },
            { tag: "signed in: server copy first", signedIn: true, onServer: true, reachable: true, deleted: true },
            { tag: "signed in, server answers 404", signedIn: true, onServer: false, reachable: true, deleted: true },
            { tag: "signed in, server unreachable", signedIn: true, onServer: true, reachable: false, deleted: false }
        ];
    }
    function test_delete_outcomes(data) {
        const fixture = makeFixture();
        if (data.signedIn)
            fixture.signIn();
        fixture.addFact("1", "health", "有轻度高血压", 1, 3);
        fixture.addFact("2", "habit", "每天早上喝一杯温水", 2, 3);
        if (data.onServer)
            fixture.addServerFact("1");
        if (!data.reachable)
            fixture.stopBackend();
        const screen = open(fixture);
        const d = askDelete(screen, "1");
        compare(d.message, "确定删除「有轻度高血压」？");
        mouseClick(d.confirm);
        if (data.deleted) {
            tryVerify(() => findChild(screen, "fact_1") === null);
            compare(fixture.factIds(), ["2"]);
            compare(findChild(screen, "headerTrailing").text, "1 条");
            verify(findChild(screen, "group_health") === null, "an emptied group is not shown");
            if (data.signedIn)
                compare(fixture.serverFactIds(), []);
        } else {
            tryVerify(() => findChild(screen.Overlay.overlay, "appToast") !== null, 5000);
            const toast = findChild(screen.Overlay.overlay, "appToast");
            compare(toast.kind, "error");
            verify(toast.message.length > 0);
            compare(fixture.factIds().sort(), ["1", "2"]);
            verify(findChild(screen, "fact_1") !== null);
            compare(findChild(screen, "headerTrailing").text, "2 条");
        }
    }
}
