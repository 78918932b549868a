import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtTest
import Tidelo

TestCase {
    id: test
    name: "SheetAndCard"
    when: windowShown
    width: 420
    height: 800

    Item { id: page; anchors.fill: parent }

    Component {
        id: sheetContent
        ColumnLayout {
            objectName: "sheetContent"
            property var sheet
            property string label
            Button {
                objectName: "pickButton"
                text: label
                onClicked: sheet.done("选中:" + label)
            }
        }
    }

    function openSheet() {
        const outcome = { settled: false, value: "unset" };
        AppDialogs.showAppModalSheet(page, sheetContent, { label: "500ml" })
            .then(value => { outcome.settled = true; outcome.value = value; });
        let content = null;
        tryVerify(() => (content = findChild(page.Overlay.overlay, "sheetContent")) !== null);
        const sheet = content.sheet;
        verify(sheet, "the content was handed its sheet");
        tryVerify(() => sheet.opened);
        return { outcome: outcome, sheet: sheet, content: content };
    }

    function test_sheet_layout() {
        const s = openSheet();
        const sheet = s.sheet;
        compare(sheet.width, page.width);
        compare(sheet.y + sheet.height, page.height);
        const surface = findChild(sheet.background, "sheetSurface");
        compare(surface.radius, 28.8);
        compare(String(surface.color), "#ffffff");
        // Top corners rounded only: the surface runs a radius past the bottom edge, which is clipped.
        verify(surface.height > sheet.height);
        const handle = findChild(sheet.contentItem, "dragHandleBar");
        compare(handle.width, 36);
        compare(handle.height, 4);
        compare(handle.radius, 2);
        compare(String(handle.color), "#e8eff5");
        const handleTop = handle.mapToItem(sheet.contentItem, 0, 0);
        compare(handleTop.y, 8);
        compare(handleTop.x + 18, sheet.width / 2);
        // Content below the handle with 8 px between, 16 px side padding, stretched.
        const contentTop = s.content.mapToItem(sheet.contentItem, 0, 0);
        compare(contentTop.y, 8 + 4 + 8);
        compare(contentTop.x, 16);
        compare(s.content.width, sheet.width - 32);
        compare(sheet.contentItem.height - (contentTop.y + s.content.height), 16);
        keyClick(Qt.Key_Escape);
        tryVerify(() => s.outcome.settled);
    }

    function test_sheet_results_data() {
        return [
            { tag: "done from the content", action: "pick", expected: "选中:500ml" },
            { tag: "Escape", action: "escape", expected: undefined },
            { tag: "tap on the dimmed page", action: "outside", expected: undefined }
        ];
    }
    function test_sheet_results(data) {
        const s = openSheet();
        if (data.action === "pick")
            mouseClick(findChild(s.content, "pickButton"));
        else if (data.action === "escape")
            keyClick(Qt.Key_Escape);
        else
            mouseClick(page, 10, 10);
        tryVerify(() => s.outcome.settled, 3000);
        compare(s.outcome.value, data.expected);
        tryVerify(() => findChild(page.Overlay.overlay, "sheetContent") === null);
    }

    Component {
        id: cardColumn
        Column {
            width: 300
            property alias first: first
            property alias second: second
            GlassCard {
                id: first
                width: parent.width
                Rectangle { objectName: "body"; implicitHeight: 50; color: "red" }
            }
            GlassCard {
                id: second
                width: parent.width
                padding: 22
                Rectangle { objectName: "body"; implicitHeight: 40; color: "red" }
            }
        }
    }

    function test_cards_are_padded_and_spaced_by_16() {
        const column = createTemporaryObject(cardColumn, page);
        const first = column.first;
        const second = column.second;
        const body1 = findChild(first, "body");
        const body2 = findChild(second, "body");
        // Default padding 16 all round, 16 of free space below.
        compare(body1.mapToItem(first, 0, 0).x, 16);
        compare(body1.mapToItem(first, 0, 0).y, 16);
        compare(body1.width, 300 - 32);
        compare(first.height, 16 + 50 + 16 + 16);
        compare(first.background.height, 16 + 50 + 16);
        // A custom padding keeps the 16 below.
        compare(body2.mapToItem(second, 0, 0).x, 22);
        compare(body2.width, 300 - 44);
        compare(second.height, 22 + 40 + 22 + 16);
        // Two cards in a column: 16 px between the white boxes.
        compare(second.mapToItem(column, 0, 0).y - (first.mapToItem(column, 0, 0).y + first.background.height), 16);
    }
}
