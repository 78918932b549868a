import QtQuick
import QtQuick.Controls
import QtTest
import Tidelo
import TideloTest

// The cup manager and its edit dialog on a real UserProvider, opened from the quick-drink sheet.
TestCase {
    id: test
    name: "PresetManager"
    when: windowShown
    visible: true  // the screens are drawn and clicked inside the test case
    width: 420
    height: 860

    Component {
        id: fixtureComponent
        UserFixture {}
    }
    Component {
        id: screenComponent
        HomeScreen { anchors.fill: parent }
    }

    function child(item, name) {
        const found = findChild(item, name);
        verify(found, "no " + name);
        return found;
    }
    function overlay() {
        return test.Overlay.overlay;
    }
    function presetList(user) {
        return user.userProvider.drinkPresets.map(p => p.icon + p.name + p.ml);
    }
    // Sheets and dialogs belong to the window's overlay, not to the screen: close what a test
    // left open so the next test's clicks reach its own screen.
    function cleanup() {
        Snacks.hide();
        for (const name of ["presetEditDialog", "managePresetsSheet", "quickDrinkSheet"]) {
            const open = findChild(overlay(), name);
            if (!open)
                continue;
            if (open.sheet)
                open.sheet.close();
            else
                open.close();
            tryVerify(() => findChild(overlay(), name) === null);
        }
    }

    // A screen with its manager open, reached the way the user does: "喝水打卡", then "管理杯子".
    function openManager() {
        const user = fixtureComponent.createObject(test);
        user.load();
        const screen = createTemporaryObject(screenComponent, test, user.given(["userProvider", "homeController"]));
        mouseClick(child(screen, "drinkButton"));
        let quick = null;
        tryVerify(() => (quick = findChild(overlay(), "quickDrinkSheet")) !== null);
        tryVerify(() => quick.sheet.opened);
        mouseClick(child(quick, "manageChip"));
        let manager = null;
        tryVerify(() => (manager = findChild(overlay(), "managePresetsSheet")) !== null);
        tryVerify(() => manager.sheet.opened);
        verify(findChild(overlay(), "quickDrinkSheet") === null, "the quick sheet closed first");
        return { user: user, screen: screen, manager: manager };
    }

    function rowCount(manager) {
        return child(manager, "presetList").count;
    }
    // The row shown for cup `index` now. The list takes in a change when it is next laid out (a
    // removed cup's row goes, the rows after it move up), so wait for that first.
    function row(manager, index) {
        const list = child(manager, "presetList");
        waitForItemPolished(list);
        let item = null;
        tryVerify(() => (item = list.itemAtIndex(index)) !== null);
        return item;
    }

    function openedDialog() {
        let dialog = null;
        tryVerify(() => (dialog = findChild(overlay(), "presetEditDialog")) !== null);
        tryVerify(() => dialog.opened);
        return dialog;
    }

    // Swipes the row from its end towards its start.
    function swipeLeft(row) {
        mouseDrag(row, row.width - 10, row.height / 2, -row.width * 0.7, 0, Qt.LeftButton, Qt.NoModifier, 20);
    }

    function test_swipe_deletes_but_never_the_last_cup() {
        const s = openManager();
        compare(rowCount(s.manager), 3);
        swipeLeft(row(s.manager, 0));
        tryCompare(child(s.manager, "presetList"), "count", 2);
        compare(presetList(s.user), ["🥤大杯500", "☕咖啡300"]);
        s.user.settle();
        verify(s.user.storedText("drink_presets").indexOf("水杯") < 0, "the removal is stored");

        swipeLeft(row(s.manager, 1));
        tryCompare(child(s.manager, "presetList"), "count", 1);
        compare(presetList(s.user), ["🥤大杯500"]);

        // The last one springs back with a message.
        const last = row(s.manager, 0);
        compare(last.name, "大杯");
        swipeLeft(last);
        tryVerify(() => Snacks.currentText() === "至少保留一个杯子", 2000, "refusal message");
        compare(presetList(s.user), ["🥤大杯500"]);
        tryVerify(() => child(last, "rowContent").x === 0, 2000, "the row springs back");
        verify(s.manager.sheet.opened);
    }

    // The other ways to delete: Delete on the cup picked with the arrows, a long press, and the
    // right-click menu's "删除"; each refuses the last cup with the same message.
    function test_delete_by_key_long_press_and_menu_data() {
        return [{ tag: "Delete key" }, { tag: "long press" }, { tag: "context menu" }];
    }
    function test_delete_by_key_long_press_and_menu(data) {
        const s = openManager();
        const list = child(s.manager, "presetList");
        tryVerify(() => list.activeFocus, 2000, "the list has the keys when the manager opens");
        function remove(index) {
            if (data.tag === "Delete key") {
                list.currentIndex = 0;
                for (let i = 0; i < index; ++i)
                    keyClick(Qt.Key_Down);
                compare(list.currentIndex, index);
                verify(child(row(s.manager, index), "selectionMark").visible, "the picked cup is outlined");
                keyClick(Qt.Key_Delete);
            } else if (data.tag === "long press") {
                const r = row(s.manager, index);
                const at = r.mapToItem(list, r.width / 2, r.height / 2);
                mousePress(list, at.x, at.y);
                wait(1200);
                // The row is gone by now (rebuilt list): let go over the list.
                mouseRelease(list, at.x, at.y);
            } else {
                const r = row(s.manager, index);
                mouseClick(r, r.width / 2, r.height / 2, Qt.RightButton);
                const menu = findChild(r, "presetMenu");
                tryVerify(() => menu.opened);
                mouseClick(menu.itemAt(1));
            }
        }
        remove(1);
        tryCompare(list, "count", 2);
        compare(presetList(s.user), ["💧水杯250", "☕咖啡300"]);
        remove(1);
        tryCompare(list, "count", 1);
        compare(presetList(s.user), ["💧水杯250"]);
        remove(0);
        tryVerify(() => Snacks.currentText() === "至少保留一个杯子", 2000, "refusal message");
        compare(presetList(s.user), ["💧水杯250"]);
        verify(s.manager.sheet.opened);
        compare(findChild(overlay(), "presetEditDialog"), null, "nothing opened the editor");
    }

    // Enter on the picked cup edits it; the menu's "编辑" does the same.
    function test_enter_and_menu_edit() {
        const s = openManager();
        const list = child(s.manager, "presetList");
        tryVerify(() => list.activeFocus);
        keyClick(Qt.Key_Down);
        keyClick(Qt.Key_Return);
        let dialog = openedDialog();
        compare(dialog.editIndex, 1);
        dialog.close();
        tryVerify(() => findChild(overlay(), "presetEditDialog") === null);
        const r = row(s.manager, 2);
        mouseClick(r, r.width / 2, r.height / 2, Qt.RightButton);
        const menu = findChild(r, "presetMenu");
        tryVerify(() => menu.opened);
        mouseClick(menu.itemAt(0));
        dialog = openedDialog();
        compare(dialog.editIndex, 2);
    }

    function test_reset_restores_the_defaults_while_open() {
        const s = openManager();
        verify(s.manager.removeAt(0));
        verify(s.manager.removeAt(0));
        tryCompare(child(s.manager, "presetList"), "count", 1);
        mouseClick(child(s.manager, "resetButton"));
        tryCompare(child(s.manager, "presetList"), "count", 3);
        compare(presetList(s.user), ["💧水杯250", "🥤大杯500", "☕咖啡300"]);
        verify(s.manager.sheet.opened, "the manager stays open");
        s.user.settle();
        compare(s.user.storedText("drink_presets"),
                '[{"icon":"💧","name":"水杯","ml":250},{"icon":"🥤","name":"大杯","ml":500},{"icon":"☕","name":"咖啡","ml":300}]');
    }

    // Editing keeps the cup's place; adding goes to the end.
    function test_edit_keeps_position_and_add_appends() {
        const s = openManager();
        mouseClick(row(s.manager, 1));
        let dialog = openedDialog();
        compare(dialog.title, "编辑杯子");
        compare(child(dialog.contentItem, "nameField").text, "大杯");
        compare(child(dialog.contentItem, "capacityField").text, "500");
        compare(dialog.chosenIcon, "🥤");
        compare(child(dialog.contentItem, "iconChoices").children.length - 1, 12);
        mouseClick(child(dialog.contentItem, "iconChoice3"));
        compare(dialog.chosenIcon, "🍵");
        const name = child(dialog.contentItem, "nameField");
        name.text = "保温杯";
        child(dialog.contentItem, "capacityField").text = " 350 ";
        compare(dialog.actions[1].text, "保存");
        mouseClick(dialog.actions[1]);
        tryVerify(() => findChild(overlay(), "presetEditDialog") === null);
        compare(presetList(s.user), ["💧水杯250", "🍵保温杯350", "☕咖啡300"]);

        mouseClick(child(s.manager, "addPresetButton"));
        dialog = openedDialog();
        compare(dialog.title, "添加新杯子");
        compare(dialog.chosenIcon, "💧");
        compare(child(dialog.contentItem, "nameField").text, "");
        compare(dialog.actions[1].text, "添加");
        child(dialog.contentItem, "nameField").text = "  运动杯 ";
        child(dialog.contentItem, "capacityField").text = "600";
        dialog.save();
        tryCompare(child(s.manager, "presetList"), "count", 4);
        compare(presetList(s.user)[3], "💧运动杯600");
    }

    function test_invalid_input_keeps_the_dialog_open_data() {
        return [
            { tag: "zero", name: "杯", capacity: "0" },
            { tag: "negative", name: "杯", capacity: "-5" },
            { tag: "fraction", name: "杯", capacity: "2.5" },
            { tag: "letters", name: "杯", capacity: "abc" },
            { tag: "blank name", name: "   ", capacity: "350" }
        ];
    }
    function test_invalid_input_keeps_the_dialog_open(data) {
        const s = openManager();
        mouseClick(child(s.manager, "addPresetButton"));
        const dialog = openedDialog();
        child(dialog.contentItem, "nameField").text = data.name;
        child(dialog.contentItem, "capacityField").text = data.capacity;
        mouseClick(dialog.actions[1]);
        compare(Snacks.currentText(), "请填写名称和有效容量");
        verify(dialog.opened);
        s.user.settle();
        compare(presetList(s.user).length, 3);
        mouseClick(dialog.actions[0]);  // 取消
        tryVerify(() => findChild(overlay(), "presetEditDialog") === null);
        compare(presetList(s.user).length, 3);
    }
}
