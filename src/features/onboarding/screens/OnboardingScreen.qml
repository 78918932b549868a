import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tidelo

// The first-run questionnaire: who you are, the daily goal, the daily rhythm with the reminder
// interval, and the notification permission. Four pages behind a four-bar step indicator; the
// pages move only through their buttons (no swiping, no way back). The finish writes the whole
// profile and replaces this page with "/home".
Rectangle {
    id: screen

    required property AppServices services
    readonly property alias controller: onboarding

    // The profile has been handed over; emitted before the route is replaced.
    signal finished()

    color: AppColors.background

    OnboardingController {
        id: onboarding
        services: screen.services
        onFinished: {
            screen.finished();
            AppNavigator.pushReplacementNamed(screen, "/home");
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        OnboardingStepIndicator {
            objectName: "stepIndicator"
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 20
            current: onboarding.stepIndex
        }

        // The pager: the four pages side by side, shifted to the current one.
        Item {
            id: pager
            objectName: "pager"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            Row {
                id: pages
                objectName: "pages"
                height: pager.height
                x: -onboarding.stepIndex * pager.width
                Behavior on x { NumberAnimation { duration: 350; easing.type: Easing.InOutQuad } }

                // ---- step 1: who you are
                OnboardingStep {
                    objectName: "step0"
                    width: pager.width
                    height: pager.height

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
                                text: onboarding.nickname
                                onTextEdited: onboarding.nickname = text
                            }

                            AppText { Layout.topMargin: 16; textStyle: AppTheme.titleMedium; text: "性别" }
                            OnboardingChips {
                                objectName: "genderChips"
                                Layout.fillWidth: true
                                Layout.topMargin: 10
                                options: onboarding.genderOptions
                                selected: onboarding.gender
                                onChosen: option => onboarding.gender = option
                            }

                            AppText { Layout.topMargin: 20; textStyle: AppTheme.titleMedium; text: "每周运动量" }
                            OnboardingChips {
                                objectName: "activityChips"
                                Layout.fillWidth: true
                                Layout.topMargin: 10
                                options: onboarding.activityOptions
                                selected: onboarding.activityLevel
                                onChosen: option => onboarding.activityLevel = option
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
                                    Layout.fillWidth: true
                                    from: 40
                                    to: 150
                                    stepSize: 1
                                    snapMode: Slider.SnapAlways
                                    value: onboarding.weight
                                    onMoved: onboarding.weight = value
                                }
                                AppText { textStyle: AppTheme.bodySmall; text: "150" }
                            }
                            OnboardingPill {
                                objectName: "weightPill"
                                Layout.alignment: Qt.AlignHCenter
                                text: Math.round(onboarding.weight) + " kg"
                            }
                        }
                    }
                    AppButton {
                        objectName: "continueButton0"
                        Layout.fillWidth: true
                        Layout.bottomMargin: 24
                        text: "继续"
                        onClicked: onboarding.nextStep()
                    }
                }

                // ---- step 2: the daily goal
                OnboardingStep {
                    objectName: "step1"
                    width: pager.width
                    height: pager.height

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
                        text: onboarding.recommendationText
                    }
                    ProgressRing {
                        objectName: "goalRing"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: 28
                        size: 180
                        progress: onboarding.goalProgress
                        currentMl: onboarding.goalMl
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 28
                        spacing: 4
                        AppText { textStyle: AppTheme.bodySmall; text: "1500" }
                        AppSlider {
                            objectName: "goalSlider"
                            Layout.fillWidth: true
                            from: 1500
                            to: 4000
                            stepSize: 50
                            snapMode: Slider.SnapAlways
                            value: onboarding.goalMl
                            onMoved: onboarding.goalMl = Math.round(value)
                        }
                        AppText { textStyle: AppTheme.bodySmall; text: "4000" }
                    }
                    OnboardingPill {
                        objectName: "goalPill"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: 12
                        text: "每日目标: " + onboarding.goalMl + " ml"
                    }
                    AppButton {
                        objectName: "continueButton1"
                        Layout.fillWidth: true
                        Layout.topMargin: 32
                        Layout.bottomMargin: 24
                        text: "继续"
                        onClicked: onboarding.nextStep()
                    }
                }

                // ---- step 3: the reminder plan
                OnboardingStep {
                    objectName: "step2"
                    width: pager.width
                    height: pager.height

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
                                Layout.fillWidth: true
                                Layout.topMargin: 8
                                time: onboarding.wakeTime
                                onPicked: value => onboarding.wakeTime = value
                            }
                            AppText { Layout.topMargin: 16; textStyle: AppTheme.titleMedium; text: "就寝时间" }
                            OnboardingTimeField {
                                objectName: "bedTimeField"
                                Layout.fillWidth: true
                                Layout.topMargin: 8
                                time: onboarding.bedTime
                                onPicked: value => onboarding.bedTime = value
                            }
                            AppText { Layout.topMargin: 16; textStyle: AppTheme.titleMedium; text: "提醒间隔" }
                            OnboardingChips {
                                objectName: "intervalChips"
                                Layout.fillWidth: true
                                Layout.topMargin: 10
                                options: onboarding.intervalOptions
                                selected: onboarding.intervalLabel
                                onChosen: option => onboarding.selectInterval(option)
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
                                    text: onboarding.previewText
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
                        onClicked: onboarding.nextStep()
                    }
                }

                // ---- step 4: notifications
                Item {
                    objectName: "step3"
                    width: pager.width
                    height: pager.height

                    ColumnLayout {
                        anchors.verticalCenter: parent.verticalCenter
                        x: 24
                        width: parent.width - 48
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
                            enabled: !onboarding.busy
                            onClicked: onboarding.enableNotificationsAndFinish()
                        }
                        AppTextButton {
                            objectName: "laterButton"
                            Layout.alignment: Qt.AlignHCenter
                            Layout.topMargin: 8
                            text: "稍后再说"
                            textColor: AppColors.textSecondary
                            enabled: !onboarding.busy
                            onClicked: onboarding.finishOnboarding()
                        }
                    }
                }
            }
        }
    }
}
