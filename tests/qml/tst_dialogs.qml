import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtTest
import Tidelo

TestCase {
    id: test
    name: "Dialogs"
    when: windowShown
    width: 600
    height: 700

    Component {
        id: windowComponent
        Window {
            visible: true
            height: 700
            property alias page: page
            Item { id: page; anchors.fill: parent }
        }
    }

    Component {
        id: scaffoldComponent
        AppDialogScaffold {
            title: "标题"
            AppText { text: "内容" }
        }
    }
    Component {
        id: noActions
        AppDialogScaffold { title: "标题"; AppText { text: "内容" } }
    }
    Component {
        id: oneAction
        AppDialogScaffold {
            title: "标题"
            AppText { text: "内容" }
            actions: [ AppButton { text: "动作0" } ]
        }
    }
    Component {
        id: threeActions
        AppDialogScaffold {
            title: "标题"
            AppText { text: "内容" }
            actions: [
                AppTextButton { text: "动作0" },
                AppButton { text: "动作1" },
                AppButton { text: "动作2" }
            ]
        }
    }

    function openWindow(width) {
        const win = createTemporaryObject(windowComponent, test, { width: width });
        verify(win);
        tryVerify(() => win.page.width === width);
        return win;
    }

    // Opens a confirmation and returns an object that records how its promise settled.
    function ask(context, options) {
        const outcome = { settled: false, value: "unset" };
        AppDialogs.showAppConfirmDialog(context, "删除记录", "确定删除这条记录吗？", "删除", options)
            .then(value => { outcome.settled = true; outcome.value = value; });
        return outcome;
    }

    function openConfirm(win, options) {
        const outcome = ask(win.page, options);
        tryVerify(() => findChild(win.page.Overlay.overlay, "confirmButton") !== null);
        const confirm = findChild(win.page.Overlay.overlay, "confirmButton");
        const cancel = findChild(win.page.Overlay.overlay, "cancelButton");
        tryVerify(() => confirm.visible && confirm.width > 0);
        return { outcome: outcome, confirm: confirm, cancel: cancel };
    }

    function test_confirmation_results_data() {
        return [
            { tag: "confirm gives true", action: "confirm", expected: true },
            { tag: "cancel gives false", action: "cancel", expected: false },
            { tag: "Escape gives no value", action: "escape", expected: undefined },
            { tag: "tap outside gives no value", action: "outside", expected: undefined }
        ];
    }
    function test_confirmation_results(data) {
        const win = openWindow(600);
        const d = openConfirm(win);
        wait(250);  // let the opening transition finish
        if (data.action === "confirm")
            mouseClick(d.confirm);
        else if (data.action === "cancel")
            mouseClick(d.cancel);
        else if (data.action === "escape")
            keyClick(Qt.Key_Escape);
        else
            mouseClick(win.page, 5, 5);
        tryVerify(() => d.outcome.settled, 3000, "the promise settles once the dialog has closed");
        compare(d.outcome.value, data.expected);
        // The dialog is gone from the overlay afterwards.
        tryVerify(() => findChild(win.page.Overlay.overlay, "confirmButton") === null);
    }

    function test_confirm_button_style_data() {
        return [
            { tag: "theme style", options: undefined, fill: "#29b6f6", text: "#ffffff" },
            { tag: "destructive", options: { isDestructive: true }, fill: "#e64a6a", text: "#ffffff" },
            { tag: "explicit style wins over destructive",
              options: { isDestructive: true, confirmButtonStyle: { background: "#FF9800", foreground: "#000000" } },
              fill: "#ff9800", text: "#000000" }
        ];
    }
    function test_confirm_button_style(data) {
        const win = openWindow(600);
        const d = openConfirm(win, data.options);
        compare(String(d.confirm.fillColor), data.fill);
        compare(String(d.confirm.textColor), data.text);
        compare(d.confirm.text, "删除");
        compare(d.cancel.text, "取消");
        compare(String(d.cancel.textColor), "#546e7a");
        // Labels keep their case (the Material style sets button labels in capitals).
        compare(d.confirm.font.capitalization, Font.MixedCase);
        compare(d.cancel.font.capitalization, Font.MixedCase);
        keyClick(Qt.Key_Escape);
        tryVerify(() => d.outcome.settled);
    }

    function test_dialog_width_follows_the_window_data() {
        return [
            { tag: "narrow window", windowWidth: 300, expected: 252 },
            { tag: "wide window", windowWidth: 1000, expected: 400 }
        ];
    }
    function test_dialog_width_follows_the_window(data) {
        const win = openWindow(data.windowWidth);
        const dialog = createTemporaryObject(scaffoldComponent, win.page);
        dialog.open();
        tryVerify(() => dialog.opened);
        compare(dialog.width, data.expected);
        const box = findChild(dialog.background, "dialogBox");
        compare(box.width, data.expected);
        // Centred between the 24 px insets.
        compare(dialog.x, (data.windowWidth - data.expected) / 2);
        dialog.close();
    }

    // Actions keep their order, 8 px apart, the last one flush with the right edge of the content.
    function test_action_spacing_data() {
        return [
            { tag: "no actions", count: 0, component: noActions },
            { tag: "one action", count: 1, component: oneAction },
            { tag: "three actions", count: 3, component: threeActions }
        ];
    }
    function test_action_spacing(data) {
        const win = openWindow(600);
        const dialog = createTemporaryObject(data.component, win.page);
        dialog.open();
        tryVerify(() => dialog.opened);
        const row = findChild(dialog.contentItem, "dialogActions");
        compare(row.children.length, data.count);
        if (data.count === 0) {
            compare(row.implicitWidth, 0);
            dialog.close();
            return;
        }
        const contentRight = dialog.availableWidth;
        for (let i = 0; i < data.count; ++i) {
            const a = row.children[i];
            compare(a.text, "动作" + i);
            if (i > 0) {
                const prev = row.children[i - 1];
                compare(a.mapToItem(dialog.contentItem, 0, 0).x - (prev.mapToItem(dialog.contentItem, 0, 0).x + prev.width), 8);
            }
        }
        const last = row.children[data.count - 1];
        compare(last.mapToItem(dialog.contentItem, 0, 0).x + last.width, contentRight);
        dialog.close();
    }

    function test_scaffold_layout() {
        const win = openWindow(600);
        const dialog = createTemporaryObject(scaffoldComponent, win.page);
        dialog.open();
        tryVerify(() => dialog.opened);
        compare(dialog.leftPadding, 24);
        compare(dialog.topPadding, 20);
        compare(dialog.rightPadding, 24);
        compare(dialog.bottomPadding, 16);
        const box = findChild(dialog.background, "dialogBox");
        compare(box.radius, 28.8);
        compare(String(box.color), "#ffffff");
        compare(String(box.border.color), "#e8eff5");
        compare(box.border.width, 1);
        const title = findChild(dialog.contentItem, "dialogTitle");
        compare(title.font.pixelSize, 18);
        compare(title.font.weight, Font.Bold);
        compare(String(title.color), "#1a2340");
        // The content stretches to the full inner width.
        const content = dialog.contentItem.children[2].children[0];
        compare(content.width, dialog.availableWidth);
        compare(content.mapToItem(title, 0, 0).y - title.height, 12);
        dialog.close();
    }

    Component {
        id: fieldDialog
        AppDialogScaffold {
            title: "标题"
            TextField { objectName: "field" }
        }
    }
    // The app's window is a plain window: a dialog still gives its controls the app's text font
    // (a popup takes none from such a window) and the app's Material colours.
    function test_controls_in_a_dialog_take_the_app_font_and_colours() {
        const win = openWindow(600);
        const dialog = createTemporaryObject(fieldDialog, win.page);
        dialog.open();
        tryVerify(() => dialog.opened);
        const field = findChild(dialog.contentItem, "field");
        compare(field.font.families, AppFonts.textFont.families);
        compare(field.font.pointSize, AppFonts.textFont.pointSize);
        compare(String(field.Material.accent), String(AppColors.primary));
        compare(String(field.Material.foreground), String(AppColors.textPrimary));
        compare(field.Material.theme, Material.Light);
        dialog.close();
    }

    Component {
        id: itemComponent
        Item {}
    }
    function test_dialog_without_window_is_refused() {
        const orphan = itemComponent.createObject(null);
        let failed = false;
        AppDialogs.showAppConfirmDialog(orphan, "t", "m", "ok").catch(() => failed = true);
        tryVerify(() => failed);
        orphan.destroy();
    }
}
