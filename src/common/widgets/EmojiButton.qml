import QtQuick

// An AppButton whose label starts with an emoji ("💧 喝水打卡"): the button's label, with the
// emoji drawn as a cached picture (see EmojiText). A button of its own because the app's
// singletons (dialogs) use AppButton, and their files cannot import the module back.
AppButton {
    id: control

    contentItem: EmojiText {
        text: control.text
        font: control.font
        color: control.enabled ? control.textColor : AppColors.textDisabled
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        // Large enough to make out, on white so it shows on the accent fill.
        emojiScale: 1.4
        emojiBackdrop: control.enabled ? "#FFFFFF" : "transparent"
    }
}
