import QtQuick
import QtQuick.Templates as T

// Finds the overlay of the window an item is in: the layer above the window's content where
// dialogs, sheets, snack bars and toasts show. A file of its own, built on the first dialog or
// toast, because only Quick Controls knows the overlay, and the first frame needs none of it.
QtObject {
    function of(item) {
        return item.T.Overlay.overlay;
    }
}
