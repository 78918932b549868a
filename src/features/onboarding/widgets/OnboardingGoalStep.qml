import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Onboarding

// The questionnaire's page for the daily goal, recommended from the weight.
OnboardingStep {
    id: page
    required property OnboardingController controller

    AppText {
        Layout.fillWidth: true
        Layout.topMargin: 8
        horizontalAlignment: Text.AlignHCenter
        textStyle: AppTheme.headlineMedium
        text: "设定每日目标"
    }
    AppText {
        objectName: "recommendationText"
        Layout.fillWidth: true
        Layout.topMargin: 8
        horizontalAlignment: Text.AlignHCenter
        textStyle: AppTheme.bodyMedium
        text: page.controller.recommendationText
    }
    ProgressRing {
        objectName: "goalRing"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 28
        size: 180
        progress: page.controller.goalProgress
        currentMl: page.controller.goalMl
    }
    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 28
        spacing: 4
        AppText { textStyle: AppTheme.bodySmall; text: "1500" }
        AppSlider {
            objectName: "goalSlider"
            Accessible.name: "每日目标"
            Layout.fillWidth: true
            from: 1500
            to: 4000
            stepSize: 50
            snapMode: Slider.SnapAlways
            value: page.controller.goalMl
            onMoved: page.controller.goalMl = Math.round(value)
        }
        AppText { textStyle: AppTheme.bodySmall; text: "4000" }
    }
    OnboardingPill {
        objectName: "goalPill"
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 12
        text: "每日目标: " + page.controller.goalMl + " ml"
    }
    AppButton {
        objectName: "continueButton1"
        Layout.fillWidth: true
        Layout.topMargin: 32
        Layout.bottomMargin: 24
        text: "继续"
        onClicked: page.controller.nextStep()
    }
}
