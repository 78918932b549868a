import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Onboarding

// The questionnaire's page for who you are: nickname, gender, weight and activity.
OnboardingStep {
    id: page
    required property OnboardingController controller

    OnboardingBadge {
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 8
        text: "润"
        bold: true
    }
    AppText {
        Layout.fillWidth: true
        Layout.topMargin: 20
        horizontalAlignment: Text.AlignHCenter
        textStyle: AppTheme.headlineMedium
        text: "欢迎使用润汀记"
    }
    AppText {
        Layout.fillWidth: true
        Layout.topMargin: 8
        horizontalAlignment: Text.AlignHCenter
        textStyle: AppTheme.bodyMedium
        text: "先了解一下你，为你定制健康计划"
    }
    GlassCard {
        Layout.fillWidth: true
        Layout.topMargin: 24
        padding: 20

        ColumnLayout {
            spacing: 0

            AppText { textStyle: AppTheme.titleMedium; text: "你的昵称" }
            TextField {
                id: nicknameField
                objectName: "nicknameField"
                Layout.fillWidth: true
                Layout.topMargin: 4
                placeholderText: "输入昵称"
                Accessible.name: "你的昵称"
                text: page.controller.nickname
                onTextEdited: page.controller.nickname = text
            }

            AppText { Layout.topMargin: 16; textStyle: AppTheme.titleMedium; text: "性别" }
            OnboardingChips {
                objectName: "genderChips"
                Layout.fillWidth: true
                Layout.topMargin: 10
                options: page.controller.genderOptions
                selected: page.controller.gender
                onChosen: option => page.controller.gender = option
            }

            AppText { Layout.topMargin: 20; textStyle: AppTheme.titleMedium; text: "每周运动量" }
            OnboardingChips {
                objectName: "activityChips"
                Layout.fillWidth: true
                Layout.topMargin: 10
                options: page.controller.activityOptions
                selected: page.controller.activityLevel
                onChosen: option => page.controller.activityLevel = option
            }

            AppText { Layout.topMargin: 20; textStyle: AppTheme.titleMedium; text: "体重" }
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 4
                spacing: 4
                AppText { textStyle: AppTheme.bodySmall; text: "40" }
                AppSlider {
                    id: weightSlider
                    objectName: "weightSlider"
                    Accessible.name: "体重"
                    Layout.fillWidth: true
                    from: 40
                    to: 150
                    stepSize: 1
                    snapMode: Slider.SnapAlways
                    value: page.controller.weight
                    onMoved: page.controller.weight = value
                }
                AppText { textStyle: AppTheme.bodySmall; text: "150" }
            }
            OnboardingPill {
                objectName: "weightPill"
                Layout.alignment: Qt.AlignHCenter
                text: Math.round(page.controller.weight) + " kg"
            }
        }
    }
    AppButton {
        objectName: "continueButton0"
        Layout.fillWidth: true
        Layout.bottomMargin: 24
        text: "继续"
        onClicked: page.controller.nextStep()
    }
}
