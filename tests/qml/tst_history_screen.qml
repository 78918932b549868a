import QtQuick
import QtQuick.Controls
import QtTest
import Tidelo
import TideloTest

// The history page as drawn: the three views' bars, and a forgotten drink entered in the day's
// form turning a missed day into a hit.
TestCase {
    id: test
    name: "HistoryScreen"
    when: windowShown
    width: 420
    height: 860

    Component { id: fixtureComponent; SettingsFixture {} }
    Component { id: screenComponent; HistoryScreen { anchors.fill: parent } }

    function open() {
        const fixture = createTemporaryObject(fixtureComponent, test);
        const screen = createTemporaryObject(screenComponent, test.Window.window.contentItem,
                                             fixture.given(["userProvider", "prefs", "clock", "drinkSync", "tasks"]));
        verify(screen);
        return screen;
    }

    function bars(screen) {
        const out = [];
        for (let i = 0; findChild(screen, "bar_" + i); ++i)
            out.push(findChild(screen, "bar_" + i));
        return out;
    }

    function test_views_draw_one_bar_per_day_or_month() {
        const screen = open();
        // The clock stands at Thursday 2026-03-05.
        compare(findChild(screen, "periodTitle").text, "3月2日 – 3月8日");
        compare(bars(screen).length, 7);
        mouseClick(findChild(screen, "mode_month"));
        compare(findChild(screen, "periodTitle").text, "2026年3月");
        compare(bars(screen).length, 31);
        mouseClick(findChild(screen, "mode_year"));
        compare(findChild(screen, "periodTitle").text, "2026年");
        compare(bars(screen).length, 12);
        verify(!findChild(screen, "nextButton").enabled);
    }

    function test_a_drink_added_in_the_form_reaches_the_day() {
        const screen = open();
        // Tuesday 3 March, tapped on the week's chart.
        mouseClick(findChild(screen, "bar_1"));
        compare(findChild(screen, "dayTitle").text, "2026年3月3日 · 星期二");
        compare(findChild(screen, "dayTotal").text, "0ml / 2300ml");
        mouseClick(findChild(screen, "addDrinkButton"));
        verify(findChild(screen, "drinkForm").visible);
        findChild(screen, "mlField").text = "2400";
        findChild(screen, "timeField").text = "20:15";
        findChild(screen, "saveForm").clicked();
        compare(findChild(screen, "dayTotal").text, "2400ml / 2300ml · 已达标");
        verify(!findChild(screen, "drinkForm").visible);
        verify(findChild(screen, "drink_0"));
        compare(screen.controller.bars[1].hit, true);
    }
}
