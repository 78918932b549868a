import QtQuick
import QtQuick.Controls
import QtTest
import Tidelo

TestCase {
    id: test
    name: "Toast"
    when: windowShown
    width: 400
    height: 600

    Item { id: page; anchors.fill: parent }

    function toasts() {
        const overlay = page.Overlay.overlay;
        const found = [];
        for (let i = 0; i < overlay.children.length; ++i)
            if (overlay.children[i].objectName === "appToast")
                found.push(overlay.children[i]);
        return found;
    }

    function cleanup() {
        for (const t of toasts())
            t.destroy();
        wait(0);
    }

    function test_kinds_data() {
        return [
            { tag: "success", show: AppToast.success, colour: "#4caf50", icon: "check_circle" },
            { tag: "error", show: AppToast.error, colour: "#ef5350", icon: "error" },
            { tag: "info", show: AppToast.info, colour: "#546e7a", icon: "info" }
        ];
    }
    function test_kinds(data) {
        data.show(page, "已保存");
        compare(toasts().length, 1);
        const toast = toasts()[0];
        const box = findChild(toast, "toastBox");
        compare(String(box.color), data.colour);
        compare(box.radius, 12);
        compare(findChild(toast, "toastIcon").name, data.icon);
        compare(findChild(toast, "toastIcon").size, 18);
        const text = findChild(toast, "toastText");
        compare(text.text, "已保存");
        compare(String(text.color), "#ffffff");
        compare(text.font.pixelSize, 13);
        compare(text.font.weight, Font.Medium);
    }

    // Placement: centred, bottom edge 32 above the window bottom, at most 320 wide and 32 from
    // each side; it rises 12 px into place while fading in over 200 ms.
    function test_placement_and_entrance() {
        AppToast.info(page, "这是一条很长很长的提示消息，用来检查提示框的最大宽度和自动换行是否正确，不会超出窗口两侧的边距");
        const toast = toasts()[0];
        const box = findChild(toast, "toastBox");
        verify(toast.opacity < 1, "starts transparent");
        verify(box.y > 0, "starts below its place");
        tryCompare(toast, "opacity", 1, 1000);
        compare(box.y, 0);
        const topLeft = box.mapToItem(page, 0, 0);
        compare(topLeft.y + box.height, page.height - 32);
        compare(box.width, 320);
        compare(topLeft.x, (page.width - 320) / 2);
        verify(findChild(toast, "toastText").lineCount > 1, "long messages wrap inside the box");
    }

    function test_narrow_window_keeps_32_px_margins() {
        const narrow = createTemporaryQmlObject(
            "import QtQuick; Window { visible: true; width: 240; height: 400; property alias page: p; Item { id: p; anchors.fill: parent } }",
            test);
        tryVerify(() => narrow.page.width === 240);
        AppToast.success(narrow.page, "这是一条很长很长的提示消息，用来检查窄窗口");
        const overlay = narrow.page.Overlay.overlay;
        let toast = null;
        for (let i = 0; i < overlay.children.length; ++i)
            if (overlay.children[i].objectName === "appToast")
                toast = overlay.children[i];
        verify(toast);
        compare(findChild(toast, "toastBox").width, 240 - 64);
    }

    // Two toasts 1 s apart: both show, overlapping at the same place with the newer on top, and each
    // leaves about 2.7 s after its own start (200 ms in, 2300 ms shown, 200 ms out).
    function test_stacking_and_lifetimes() {
        const ended = {};
        const started = {};
        function show(message) {
            started[message] = Date.now();
            AppToast.success(page, message);
            const all = toasts();
            const toast = all[all.length - 1];
            compare(toast.kind, "success");
            toast.Component.destruction.connect(() => ended[message] = Date.now());
            return toast;
        }
        const first = show("第一条");
        wait(1000);
        const second = show("第二条");
        compare(toasts().length, 2);
        const firstBox = findChild(first, "toastBox");
        const secondBox = findChild(second, "toastBox");
        tryCompare(second, "opacity", 1, 1000);
        compare(firstBox.mapToItem(page, 0, 0).y + firstBox.height, secondBox.mapToItem(page, 0, 0).y + secondBox.height);
        const overlay = page.Overlay.overlay;
        let firstIndex = -1, secondIndex = -1;
        for (let i = 0; i < overlay.children.length; ++i) {
            if (overlay.children[i] === first) firstIndex = i;
            if (overlay.children[i] === second) secondIndex = i;
        }
        verify(secondIndex > firstIndex, "the newer toast is drawn on top");
        compare(second.z, first.z);

        // The first is still fully shown 2.3 s after it started, then fades and goes.
        wait(Math.max(0, started["第一条"] + 2300 - Date.now()));
        compare(toasts().length, 2);
        tryVerify(() => ended["第一条"] !== undefined, 3000);
        compare(toasts().length, 1);
        tryVerify(() => ended["第二条"] !== undefined, 3000);
        compare(toasts().length, 0);
        for (const m of ["第一条", "第二条"]) {
            const life = ended[m] - started[m];
            verify(life >= 2650, m + " lived " + life + " ms");
            verify(life < 2700 + 1500, m + " lived " + life + " ms");
        }
    }

    function test_toast_outlives_the_screen_that_showed_it() {
        const screen = createTemporaryQmlObject("import QtQuick; Item {}", page);
        AppToast.info(screen, "已删除");
        screen.destroy();
        wait(50);
        compare(toasts().length, 1);
        compare(findChild(toasts()[0], "toastText").text, "已删除");
    }
}
