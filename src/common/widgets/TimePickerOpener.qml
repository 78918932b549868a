import QtQuick

// Opens the keyboard-entry time picker (reached as AppTimePicker, see lazy_singletons.h):
//   AppTimePicker.pick(item, "07:00").then(time => { if (time && item) item.wakeTime = time; })
// Resolves with the confirmed time as "HH:mm" (06:05), or undefined when cancelled, so a caller
// that changes something only on a result leaves everything as it was on a cancel.
// `options`: { accentColor } (the accent by default).
QtObject {
    function pick(context, time, options) {
        const overlay = AppDialogs.overlayOf(context);
        if (!overlay)
            return Promise.reject(new Error("AppTimePicker: context is not in a window"));
        const props = { initialTime: time };
        if (options && options.accentColor !== undefined)
            props.accentColor = options.accentColor;
        // Built from its file on first use (a Quick Controls popup: the first frame needs none).
        const dialog = AppDialogs.componentOf("TimePickerDialog.qml").createObject(overlay, props);
        return AppDialogs._openAndAwait(dialog);
    }
}
