import QtQuick
import QtQuick.Controls.Material

// A text button (no fill), e.g. the dialogs' "取消". The label colour is `textColor`. Reached
// with Tab (an outline shows the keyboard's focus); Enter or Space presses it.
Button {
    id: control

    property color textColor: AppColors.primary

    flat: true
    topInset: 0
    bottomInset: 0
    leftPadding: 12
    rightPadding: 12
    topPadding: 10
    bottomPadding: 10
    font.pixelSize: 14
    // Labels as written ("250 ml"): the Material style would set them in capitals.
    font.capitalization: Font.MixedCase
    font.weight: Font.DemiBold
    Material.foreground: textColor
    Keys.onReturnPressed: if (enabled) clicked()
    Keys.onEnterPressed: if (enabled) clicked()
    HoverHandler { cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor }

    background: Rectangle {
        implicitWidth: 64
        radius: AppTheme.buttonRadius
        color: control.down ? AppColors.withAlpha(control.textColor, 0.14)
               : control.hovered ? AppColors.withAlpha(control.textColor, 0.07)
               : "transparent"
        FocusRing {
            shown: control.visualFocus
            radius: AppTheme.buttonRadius + 3
        }
    }
}
