import QtQuick
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tidelo.Common
import Tidelo.Onboarding

// The first-run questionnaire: who you are, the daily goal, the daily rhythm with the reminder
// interval, and the notification permission. Four pages behind a four-bar step indicator; the
// pages move only through their buttons (no swiping, no way back). The finish writes the whole
// profile and replaces this page with "/home".
Rectangle {
    id: screen

    // What its controller works on, given by whoever builds the screen.
    required property UserProvider userProvider
    required property NotificationService notifications
    required property BackgroundTasks tasks
    readonly property alias controller: onboarding

    // The profile has been handed over; emitted before the route is replaced.
    signal finished()

    color: AppColors.background

    OnboardingController {
        id: onboarding
        userProvider: screen.userProvider
        notifications: screen.notifications
        tasks: screen.tasks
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
            Layout.alignment: Qt.AlignHCenter
            Layout.fillWidth: true
            Layout.maximumWidth: Math.min(screen.width - 48, AppTheme.columnWidth(screen.width))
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

            // Placed by hand rather than in a Row, which would close up over a hidden page.
            Item {
                id: pages
                objectName: "pages"
                height: pager.height
                x: -onboarding.stepIndex * pager.width
                // Only a page in view is shown (both while sliding): the others' controls are
                // neither in the Tab order nor read out.
                function shows(index) {
                    return Math.abs(x + index * pager.width) < pager.width - 0.5;
                }
                Behavior on x { NumberAnimation { duration: 350; easing.type: Easing.InOutQuad } }

                OnboardingProfileStep {
                    objectName: "step0"
                    visible: pages.shows(0)
                    x: 0 * pager.width
                    width: pager.width
                    height: pager.height
                    controller: onboarding
                }
                OnboardingGoalStep {
                    objectName: "step1"
                    visible: pages.shows(1)
                    x: 1 * pager.width
                    width: pager.width
                    height: pager.height
                    controller: onboarding
                }
                OnboardingRhythmStep {
                    objectName: "step2"
                    visible: pages.shows(2)
                    x: 2 * pager.width
                    width: pager.width
                    height: pager.height
                    controller: onboarding
                }
                OnboardingNotificationStep {
                    objectName: "step3"
                    visible: pages.shows(3)
                    x: 3 * pager.width
                    width: pager.width
                    height: pager.height
                    controller: onboarding
                }
            }
        }
    }
}
