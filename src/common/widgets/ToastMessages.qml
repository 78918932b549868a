import QtQuick

// Short floating notices near the bottom of the window (reached as AppToast, see lazy_singletons.h): AppToast.success(item, "已保存"),
// AppToast.error(...), AppToast.info(...). Each returns at once. A toast belongs to the window's
// overlay, not to the screen that showed it, so it outlives a screen closed meanwhile; toasts shown
// in quick succession stack at the same place, the newest on top, each on its own clock.
QtObject {
    function success(context, message) { _show(context, message, "success"); }
    function error(context, message) { _show(context, message, "error"); }
    function info(context, message) { _show(context, message, "info"); }

    function _show(context, message, kind) {
        const overlay = AppDialogs.overlayOf(context);
        if (!overlay) {
            console.warn("AppToast: no window to show \"" + message + "\" in");
            return;
        }
        // Built from its file on first use: every screen that imports this module loads this
        // singleton, the first frame included, which shows no toast.
        const toast = AppDialogs.componentOf("ToastWidget.qml").createObject(overlay, { message: message, kind: kind });
        toast.dismissRequested.connect(() => toast.destroy());
    }
}
