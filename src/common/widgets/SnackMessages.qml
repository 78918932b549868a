import QtQuick

// Floating snack messages (reached as Snacks, see lazy_singletons.h) of the home and plan tabs (and the cup manager): one line of white
// text on a dark rounded box near the bottom of the window, above any open sheet or dialog. A new message replaces the visible one
// (the screens "remove any visible snack message" before showing theirs).
QtObject {
    id: snacks

    property var _current: null

    // Shows `message` for `durationMs` (4 s by default) in the window that shows `context`;
    // `light` gives the white box with dark text.
    function show(context, message, durationMs, light) {
        const overlay = AppDialogs.overlayOf(context);
        if (!overlay) {
            console.warn("Snacks: no window to show \"" + message + "\" in");
            return null;
        }
        hide();
        // Built from its file on first use: every screen that imports this module loads this
        // singleton, the first frame included, which shows no snack message.
        const snack = AppDialogs.componentOf("FloatingSnack.qml").createObject(overlay, {
            message: message,
            durationMs: durationMs === undefined ? 4000 : durationMs,
            light: light === true
        });
        snack.dismissRequested.connect(() => {
            if (snacks._current === snack)
                snacks._current = null;
            snack.destroy();
        });
        _current = snack;
        return snack;
    }

    // Removes the visible message at once, if any.
    function hide() {
        if (_current) {
            const old = _current;
            _current = null;
            old.destroy();
        }
    }

    // The text of the message on screen, "" when there is none (for the tests).
    function currentText() {
        return _current ? _current.message : "";
    }
}
