pragma Singleton
import QtQuick

// Ready-made dialogs and sheets. Each returns a Promise; the dialog or sheet lives in the
// window's overlay, not in the screen that opened it, and is destroyed once it has closed.
QtObject {
    id: dialogs

    // The dialogs are Quick Controls popups, built from their files on first use: the first
    // frame, which names this singleton, needs none of Quick Controls.
    // How many modal sheets and dialogs are open: while any is, the window leaves the page
    // behind them out of what a screen reader sees.
    property int modalCount: 0

    property var _components: ({})
    property QtObject _overlays: null

    // The component of the file beside this one, made the first time it is asked for and kept
    // (warns when it cannot be built).
    function componentOf(file) {
        let component = _components[file];
        if (!component) {
            component = Qt.createComponent(file);
            if (component.status !== Component.Ready)
                console.warn("Cannot build", file + ":", component.errorString());
            _components[file] = component;
        }
        return component;
    }

    // The overlay of the window that shows `context` (null when it is not in a window).
    function overlayOf(context) {
        if (!context || !context.Window.window)
            return null;
        if (!_overlays)
            _overlays = componentOf("WindowOverlay.qml").createObject(dialogs);
        return _overlays.of(context);
    }

    // Asks a yes/no question. Resolves with true (confirm), false ("取消") or undefined (Escape,
    // a tap outside); callers act only on true. `options`: { isDestructive: bool,
    // confirmButtonStyle: { background, foreground } } — the style wins over isDestructive.
    //   AppDialogs.showAppConfirmDialog(page, "删除", "确定删除吗？", "删除", { isDestructive: true })
    //       .then(ok => { if (ok === true && page) ... })
    function showAppConfirmDialog(context, title, message, confirmText, options) {
        const overlay = overlayOf(context);
        if (!overlay)
            return Promise.reject(new Error("showAppConfirmDialog: context is not in a window"));
        const opts = options || {};
        const dialog = componentOf("AppConfirmDialog.qml").createObject(overlay, {
            title: title,
            message: message,
            confirmText: confirmText,
            isDestructive: opts.isDestructive === true,
            confirmButtonStyle: opts.confirmButtonStyle || null
        });
        return _openAndAwait(dialog);
    }

    // Shows `component` (a Component) in a modal bottom sheet, created with `properties`. When the
    // content has a `sheet` property it is given the sheet, so it can call sheet.done(result).
    // Resolves with that result, or undefined when the sheet was dismissed.
    function showAppModalSheet(context, component, properties) {
        const overlay = overlayOf(context);
        if (!overlay)
            return Promise.reject(new Error("showAppModalSheet: context is not in a window"));
        const sheet = componentOf("AppModalSheet.qml").createObject(overlay);
        const content = component.createObject(sheet.contentArea, properties || {});
        if (!content) {
            sheet.destroy();
            return Promise.reject(new Error("showAppModalSheet: " + component.errorString()));
        }
        if ("sheet" in content)
            content.sheet = sheet;
        if ("sheetTitle" in content)
            sheet.accessibleName = content.sheetTitle;
        return _openAndAwait(sheet);
    }

    function _openAndAwait(popup) {
        return new Promise(resolve => {
            popup.finished.connect(result => {
                resolve(result);
                popup.destroy();
            });
            popup.open();
        });
    }
}
