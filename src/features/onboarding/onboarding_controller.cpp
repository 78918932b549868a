/*
 * Collects the questionnaire's answers in memory and turns them into one profile at the end. The
 * setters share a single `changed` signal, which also refreshes the texts derived from the
 * answers. Both ways out, with or without the permission request, meet in `finishOnboarding`,
 * where `finished_` lets only the first caller through. `busy_` covers the time the permission
 * path is waiting.
 */
#include "features/onboarding/onboarding_controller.h"

#include <algorithm>
#include <cmath>

#include "models/profile_words.h"
#include "services/notification_service.h"
#include "utils/background_tasks.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

// The three service pointers stay null here; the REQUIRED properties fill them, and the finish
// paths dereference them without a check.
OnboardingController::OnboardingController(QObject* parent) : QObject(parent) {}

OnboardingController::OnboardingController(UserProvider& user, NotificationService& notifications,
                                           BackgroundTasks& tasks, QObject* parent)
    : QObject(parent), userProvider_(&user), notifications_(&notifications), tasks_(&tasks) {}

void OnboardingController::setNickname(const QString& value) {
    if (nickname_ == value) return;
    nickname_ = value;
    emit changed();
}

void OnboardingController::setGender(const QString& value) {
    if (gender_ == value) return;
    gender_ = value;
    emit changed();
}

void OnboardingController::setActivityLevel(const QString& value) {
    if (activityLevel_ == value) return;
    activityLevel_ = value;
    emit changed();
}

void OnboardingController::setWeight(double kg) {
    // There is no equality guard, so setting even the same weight recomputes the goal and replaces
    // one picked by hand: with 65 kg and a goal of 3000, setting 65 again brings back 2275. A
    // hand-picked goal has to be set after the weight.
    weight_ = kg;
    goalMl_ = goalForWeight(kg);
    emit changed();
}

void OnboardingController::setGoalMl(int ml) {
    if (goalMl_ == ml) return;
    goalMl_ = ml;
    emit changed();
}

void OnboardingController::setWakeTime(const QString& value) {
    if (wakeTime_ == value) return;
    wakeTime_ = value;
    emit changed();
}

void OnboardingController::setBedTime(const QString& value) {
    if (bedTime_ == value) return;
    bedTime_ = value;
    emit changed();
}

void OnboardingController::setReminderIntervalMin(int minutes) {
    if (reminderIntervalMin_ == minutes) return;
    reminderIntervalMin_ = minutes;
    emit changed();
}

QString OnboardingController::recommendationText() const {
    // At 120 kg this says 4200ml while the goal stops at 4000.
    const auto ml = static_cast<long long>(std::round(waterForWeight(weight_)));
    return QStringLiteral("根据你的体重推荐 %1ml").arg(ml);
}

double OnboardingController::goalProgress() const {
    // The floating-point divisor keeps the fraction: 2275 ml gives about 0.57, where integer
    // division would give 0.
    return std::clamp(goalMl_ / 4000.0, 0.0, 1.0);
}

QString OnboardingController::previewText() const {
    return QStringLiteral("%1 ~ %2 · 每%3一次").arg(wakeTime_, bedTime_, intervalLabel());
}

QStringList OnboardingController::genderOptions() const {
    return labels(kGenders);
}

QStringList OnboardingController::activityOptions() const {
    return labels(kActivityLevels);
}

QStringList OnboardingController::intervalOptions() const {
    QStringList labels;
    for (const int minutes : kReminderIntervals) labels << reminderIntervalLabel(minutes, true);
    return labels;
}

int OnboardingController::goalForWeight(double kg) {
    // A throwaway profile carries the weight so that the rule itself stays in `UserProfile`.
    UserProfile profile;
    profile.weight = kg;
    return profile.recommendedGoal();
}

int OnboardingController::minutesForIntervalLabel(const QString& label) {
    for (const int minutes : kReminderIntervals) {
        // Compares against freshly built labels, so the `true` argument must match the one in
        // `intervalOptions`, or no chip would be recognised.
        if (label == reminderIntervalLabel(minutes, true)) return minutes;
    }
    return kReminderIntervals.back();
}

QString OnboardingController::intervalLabelFor(int minutes) { return reminderIntervalLabel(minutes, true); }

void OnboardingController::selectInterval(const QString& label) {
    setReminderIntervalMin(minutesForIntervalLabel(label));
}

void OnboardingController::nextStep() {
    // From 0, three calls lead to index 3; the fourth finishes and leaves the index at 3.
    if (stepIndex_ > 2) {
        finishOnboarding();
        return;
    }
    ++stepIndex_;
    emit stepIndexChanged();
}

UserProfile OnboardingController::buildProfile() const {
    UserProfile profile;
    // Taken as typed (no trimming); only an empty field becomes the default name.
    profile.nickname = nickname_.isEmpty() ? QStringLiteral("用户") : nickname_;
    profile.gender = gender_;
    profile.activityLevel = activityLevel_;
    profile.weight = weight_;
    profile.dailyGoalMl = goalMl_;
    profile.wakeTime = wakeTime_;
    profile.bedTime = bedTime_;
    profile.reminderIntervalMin = reminderIntervalMin_;
    profile.reminderStyle = label(ReminderStyle::gentle);
    // On also after "稍后再说": the reminders are meant to be on once permission is given.
    profile.notificationsEnabled = true;
    profile.onboardingCompleted = true;
    return profile;
}

void OnboardingController::finishOnboarding() {
    // A second tap while the first finish is under way must not write the profile twice.
    if (finished_) return;
    // Set before the profile is handed over, so a call arriving from a handler of that update
    // already finds it set. It is not cleared again: one controller finishes at most once.
    finished_ = true;
    userProvider_->updateProfile(buildProfile());
    emit finished();
}

void OnboardingController::enableNotificationsAndFinish() {
    // The coroutine runs up to its first suspension as soon as it is called, so `busy_` is already
    // true when a second tap gets here.
    if (busy_ || finished_) return;
    // Failures are caught inside; the background runner only keeps the task alive.
    tasks_->start(runEnableNotificationsAndFinish(), QStringLiteral("Onboarding notifications"));
}

QCoro::Task<void> OnboardingController::runEnableNotificationsAndFinish() {
    // The controller may be destroyed during either wait, so `self` is checked after each resume
    // before a member is touched. The times and the interval are copied first, which makes the
    // schedule use the answers as they stood at the tap.
    QPointer<OnboardingController> self(this);
    NotificationService& notifications = *notifications_;
    const QString wake = wakeTime_;
    const QString bed = bedTime_;
    const int interval = reminderIntervalMin_;
    setBusy(true);
    try {
        const bool granted = co_await notifications.requestPermission();
        if (!self) co_return;
        if (granted) {
            co_await notifications.scheduleReminders(wake, bed, interval);
            if (!self) co_return;
        }
    } catch (...) {
        // Logged before the `self` check, so the failure is recorded even when the controller is
        // gone. Nothing is rethrown, and control goes on to the finish.
        log::line(QStringLiteral("Error enabling notifications: %1").arg(describeException(std::current_exception())));
        if (!self) co_return;
    }
    // Cleared first, so handlers of `finished` see an idle controller. If the finish was already
    // made during the wait, the next call does nothing.
    setBusy(false);
    finishOnboarding();
}

void OnboardingController::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    emit busyChanged();
}

}  // namespace tidelo
