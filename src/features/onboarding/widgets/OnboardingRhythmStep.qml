import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Onboarding

// The questionnaire's page for the daily rhythm: wake-up time, bedtime and the reminder interval.
OnboardingStep {
    id: page
    required property OnboardingController controller

    AppText {
        Layout.fillWidth: true
        Layout.topMargin: 8
        horizontalAlignment: Text.AlignHCenter
        textStyle: AppTheme.headlineMedium
        text: "提醒计划"
    }
    AppText {
        Layout.fillWidth: true
        Layout.topMargin: 8
        horizontalAlignment: Text.AlignHCenter
        textStyle: AppTheme.bodyMedium
        text: "设置作息时间和提醒频率"
    }
    GlassCard {
        Layout.fillWidth: true
        Layout.topMargin: 24
        padding: 20

        ColumnLayout {
            spacing: 0
            AppText { textStyle: AppTheme.titleMedium; text: "起床时间" }
            OnboardingTimeField {
                objectName: "wakeTimeField"
                label: "起床时间"
                Layout.fillWidth: true
                Layout.topMargin: 8
                time: page.controller.wakeTime
                onPicked: value => page.controller.wakeTime = value
            }
            AppText { Layout.topMargin: 16; textStyle: AppTheme.titleMedium; text: "就寝时间" }
            OnboardingTimeField {
                objectName: "bedTimeField"
                label: "就寝时间"
                Layout.fillWidth: true
                Layout.topMargin: 8
                time: page.controller.bedTime
                onPicked: value => page.controller.bedTime = value
            }
            AppText { Layout.topMargin: 16; textStyle: AppTheme.titleMedium; text: "提醒间隔" }
            OnboardingChips {
                objectName: "intervalChips"
                Layout.fillWidth: true
                Layout.topMargin: 10
                options: page.controller.intervalOptions
                selected: page.controller.intervalLabel
                onChosen: option => page.controller.selectInterval(option)
            }
        }
    }
    GlassCard {
        Layout.fillWidth: true
        padding: 16

        RowLayout {
            spacing: 14
            OnboardingBadge { size: 44; text: "⏰" }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                AppText { textStyle: AppTheme.titleMedium; text: "提醒预览" }
                AppText {
                    objectName: "previewText"
                    Layout.fillWidth: true
                    textStyle: AppTheme.bodyLarge
                    font.weight: Font.DemiBold
                    text: page.controller.previewText
                }
            }
        }
    }
    AppButton {
        objectName: "continueButton2"
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 24
        text: "完成设置"
        onClicked: page.controller.nextStep()
    }
}
