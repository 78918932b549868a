import QtQuick

// The yes/no question behind AppDialogs.showAppConfirmDialog: "取消" gives false, the confirm
// button true, any other dismissal undefined.
AppDialogScaffold {
    id: dialog

    property string message
    property string confirmText
    property bool isDestructive: false
    // {background, foreground}; wins over isDestructive when given.
    property var confirmButtonStyle: null

    AppText {
        objectName: "confirmMessage"
        textStyle: AppTheme.bodyMedium
        lineHeight: 1.5
        text: dialog.message
    }

    actions: [
        AppTextButton {
            objectName: "cancelButton"
            text: "取消"
            textColor: AppColors.textSecondary
            onClicked: dialog.done(false)
        },
        AppButton {
            objectName: "confirmButton"
            text: dialog.confirmText
            fillColor: dialog.confirmButtonStyle && dialog.confirmButtonStyle.background !== undefined
                       ? dialog.confirmButtonStyle.background
                       : dialog.isDestructive ? AppColors.destructive : AppColors.primary
            textColor: dialog.confirmButtonStyle && dialog.confirmButtonStyle.foreground !== undefined
                       ? dialog.confirmButtonStyle.foreground : "#FFFFFF"
            onClicked: dialog.done(true)
        }
    ]
}
