import QtQuick

// A text button (no fill), e.g. the dialogs' "取消". The label colour is `textColor`. Reached
// with Tab (an outline shows the keyboard's focus); Enter or Space presses it.
ButtonBase {
    id: control

    textColor: AppColors.primary
    leftPadding: 12
    rightPadding: 12
    topPadding: 10
    bottomPadding: 10
    font.pixelSize: 14
    font.weight: AppTheme.demiBold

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
