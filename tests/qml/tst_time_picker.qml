import QtQuick
import QtQuick.Controls
import QtTest
import Tidelo

TestCase {
    id: test
    name: "TimePicker"
    when: windowShown
    width: 420
    height: 700

    Item { id: page; anchors.fill: parent }

    function open(time) {
        const outcome = { settled: false, value: "unset" };
        AppTimePicker.pick(page, time).then(value => { outcome.settled = true; outcome.value = value; });
        tryVerify(() => findChild(page.Overlay.overlay, "hourField") !== null);
        const hour = findChild(page.Overlay.overlay, "hourField");
        tryVerify(() => hour.activeFocus);
        return {
            outcome: outcome,
            hour: hour,
            minute: findChild(page.Overlay.overlay, "minuteField"),
            confirm: findChild(page.Overlay.overlay, "timeConfirmButton"),
            cancel: findChild(page.Overlay.overlay, "timeCancelButton")
        };
    }

    function typeInto(field, text) {
        mouseClick(field);
        field.selectAll();
        keyClick(Qt.Key_Delete);
        for (const ch of text)
            keyClick(ch);
    }

    function test_starts_at_the_given_time() {
        const p = open("23:45");
        compare(p.hour.text, "23");
        compare(p.minute.text, "45");
        keyClick(Qt.Key_Escape);
        tryVerify(() => p.outcome.settled);
        compare(p.outcome.value, undefined);
    }

    function test_typed_time_is_confirmed_two_digit_data() {
        return [
            { tag: "single digits are padded", hour: "6", minute: "5", expected: "06:05" },
            { tag: "two digits", hour: "22", minute: "30", expected: "22:30" },
            { tag: "midnight", hour: "0", minute: "0", expected: "00:00" }
        ];
    }
    function test_typed_time_is_confirmed_two_digit(data) {
        const p = open("07:00");
        typeInto(p.hour, data.hour);
        typeInto(p.minute, data.minute);
        mouseClick(p.confirm);
        tryVerify(() => p.outcome.settled);
        compare(p.outcome.value, data.expected);
    }

    // Keyboard only: each box is replaced by what is typed into it after Tab.
    function test_typed_with_tab_and_enter() {
        const p = open("07:30");
        keyClick("6");
        keyClick(Qt.Key_Tab);
        verify(p.minute.activeFocus);
        keyClick("5");
        keyClick(Qt.Key_Return);
        tryVerify(() => p.outcome.settled);
        compare(p.outcome.value, "06:05");
    }

    function test_out_of_range_or_empty_cannot_be_confirmed_data() {
        return [
            { tag: "hour 24", hour: "24", minute: "00" },
            { tag: "minute 60", hour: "07", minute: "60" },
            { tag: "empty minute", hour: "07", minute: "" }
        ];
    }
    function test_out_of_range_or_empty_cannot_be_confirmed(data) {
        const p = open("07:00");
        typeInto(p.hour, data.hour);
        typeInto(p.minute, data.minute);
        verify(!p.confirm.enabled);
        keyClick(Qt.Key_Return);  // Enter in a box confirms only a valid time
        wait(50);
        verify(!p.outcome.settled);
        verify(findChild(page.Overlay.overlay, "timeError").visible);
        mouseClick(p.cancel);
        tryVerify(() => p.outcome.settled);
        compare(p.outcome.value, undefined);
    }

    function test_letters_are_not_accepted() {
        const p = open("07:00");
        typeInto(p.hour, "a9");
        compare(p.hour.text, "9");
        keyClick(Qt.Key_Return);
        tryVerify(() => p.outcome.settled);
        compare(p.outcome.value, "09:00");
    }
}
