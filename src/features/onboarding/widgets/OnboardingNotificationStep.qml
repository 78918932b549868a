import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Onboarding

// The questionnaire's page for the notification permission, and the finish.
Item {
    id: page
    required property OnboardingController controller

    ColumnLayout {
        anchors.verticalCenter: parent.verticalCenter
        x: Math.max(24, AppTheme.columnX(parent.width))
        width: Math.min(parent.width - 48, AppTheme.columnWidth(parent.width))
        spacing: 0

        OnboardingBadge {
            Layout.alignment: Qt.AlignHCenter
            text: "🔔"
        }
        AppText {
            Layout.fillWidth: true
            Layout.topMargin: 24
            horizontalAlignment: Text.AlignHCenter
            textStyle: AppTheme.headlineMedium
            text: "开启通知"
        }
        AppText {
            Layout.fillWidth: true
            Layout.topMargin: 12
            horizontalAlignment: Text.AlignHCenter
            textStyle: AppTheme.bodyMedium
            lineHeight: 1.4
            text: "为了在最佳时机提醒你喝水\n需要开启通知权限"
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 24
            implicitHeight: infoRow.implicitHeight + 28
            radius: 14
            color: AppColors.primaryLight

            RowLayout {
                id: infoRow
                anchors.fill: parent
                anchors.margins: 14
                spacing: 10
                AppIcon { name: "check_circle"; size: 20; color: AppColors.primary }
                AppText {
                    Layout.fillWidth: true
                    textStyle: AppTheme.bodyLarge
                    color: AppColors.primaryDark
                    text: "到点自动推送，不错过每次补水"
                }
            }
        }
        AppButton {
            objectName: "enableNotificationsButton"
            Layout.fillWidth: true
            Layout.topMargin: 32
            text: "开启通知，开始使用"
            enabled: !page.controller.busy
            onClicked: page.controller.enableNotificationsAndFinish()
        }
        AppTextButton {
            objectName: "laterButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            text: "稍后再说"
            textColor: AppColors.textSecondary
            enabled: !page.controller.busy
            onClicked: page.controller.finishOnboarding()
        }
    }
}
