/*
 * Keeps seven editable settings values beside base_, the snapshot they were last filled from or
 * saved as. Comparing the two decides whether an outside profile change may refill the page, while
 * the setters touch only the working values. A save copies those values into the profile first and
 * then brings the reminders in line, suspending while the notification service answers. The tap
 * counter at the end shares no state with the settings.
 */
#include "features/settings/settings_controller.h"

#include <algorithm>
#include <cmath>

#include "platform/clock.h"
#include "services/notification_service.h"
#include "utils/background_tasks.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

// For QML: the four pointers are still null here, so nothing may be read until componentComplete()
// calls start().
SettingsController::SettingsController(QObject* parent) : QObject(parent) {}

SettingsController::SettingsController(UserProvider& user, NotificationService& notifications, Clock& clock,
                                       BackgroundTasks& tasks, QObject* parent)
    : QObject(parent), userProvider_(&user), notifications_(&notifications), clock_(&clock), tasks_(&tasks) {
    start();
}

// Needs userProvider_ set, and is meant to run once per object: a second call would connect the
// slot twice.
void SettingsController::start() {
    connect(userProvider_, &UserProvider::profileChanged, this, &SettingsController::onProfileChanged);
    reloadFromProfile();
}

void SettingsController::reloadFromProfile() {
    const UserProfile& profile = userProvider_->profile();
    // The snapshot and the working values are filled together, so hasUnsavedEdits() turns false
    // before changed() makes the page reread everything.
    base_ = profile;
    weight_ = profile.weight;
    goalMl_ = profile.dailyGoalMl;
    reminderStyle_ = profile.reminderStyle;
    remindersOn_ = profile.notificationsEnabled;
    wakeTime_ = profile.wakeTime;
    bedTime_ = profile.bedTime;
    intervalMin_ = profile.reminderIntervalMin;
    emit changed();
}

void SettingsController::onProfileChanged() {
    // Only a change of the seven values shown here matters (a save of other members, such as the
    // cached position, notifies too), and only while the user has nothing unsaved here.
    if (hasUnsavedEdits()) return;
    const UserProfile& profile = userProvider_->profile();
    if (profile.weight == base_.weight && profile.dailyGoalMl == base_.dailyGoalMl &&
        profile.reminderStyle == base_.reminderStyle && profile.notificationsEnabled == base_.notificationsEnabled &&
        profile.wakeTime == base_.wakeTime && profile.bedTime == base_.bedTime &&
        profile.reminderIntervalMin == base_.reminderIntervalMin) {
        return;
    }
    reloadFromProfile();
}

// Compares with the snapshot, not the live profile. Moving the goal from 2300 to 2500 gives true,
// and moving it back gives false again.
bool SettingsController::hasUnsavedEdits() const {
    return weight_ != base_.weight || goalMl_ != base_.dailyGoalMl || reminderStyle_ != base_.reminderStyle ||
           remindersOn_ != base_.notificationsEnabled || wakeTime_ != base_.wakeTime || bedTime_ != base_.bedTime ||
           intervalMin_ != base_.reminderIntervalMin;
}

// Unlike the other setters it has no check for an equal value: setting 65 again replaces a goal
// chosen by hand with the recommended one. The recommendation comes from a scratch profile, so
// base_ and the stored profile stay untouched.
void SettingsController::setWeight(double kg) {
    weight_ = kg;
    UserProfile rule;
    rule.weight = kg;
    goalMl_ = rule.recommendedGoal();
    emit changed();
}

void SettingsController::setGoalMl(int ml) {
    // An unchanged value stops here, so a control that writes back what changed() just gave it
    // starts no further round of signals.
    if (goalMl_ == ml) return;
    goalMl_ = ml;
    emit changed();
}

void SettingsController::setReminderStyle(const QString& style) {
    if (reminderStyle_ == style) return;
    reminderStyle_ = style;
    emit changed();
}

void SettingsController::setRemindersOn(bool on) {
    if (remindersOn_ == on) return;
    remindersOn_ = on;
    emit changed();
}

void SettingsController::setWakeTime(const QString& time) {
    if (wakeTime_ == time) return;
    wakeTime_ = time;
    emit changed();
}

void SettingsController::setBedTime(const QString& time) {
    if (bedTime_ == time) return;
    bedTime_ = time;
    emit changed();
}

void SettingsController::setIntervalMin(int minutes) {
    if (intervalMin_ == minutes) return;
    intervalMin_ = minutes;
    emit changed();
}

double SettingsController::goalSliderValue() const {
    return std::clamp(double(goalMl_), double(kGoalMin), double(kGoalMax));
}

double SettingsController::weightSliderValue() const {
    // Every comparison with NaN is false, so std::clamp would hand it through to the slider.
    if (std::isnan(weight_)) return kWeightMin;
    return std::clamp(weight_, kWeightMin, kWeightMax);
}

QString SettingsController::goalBadge() const {
    return QStringLiteral("%1ml").arg(goalMl_);
}

QString SettingsController::weightBadge() const {
    // Rounds halves away from zero: 64.5 shows as "65kg".
    return QStringLiteral("%1kg").arg(static_cast<long long>(std::round(weight_)));
}

QString SettingsController::intervalTextFor(int minutes) { return reminderIntervalLabel(minutes); }

QVariantList SettingsController::intervalChoices() {
    QVariantList choices;
    for (const int minutes : kReminderIntervals)
        choices.append(QVariantMap{{QStringLiteral("label"), reminderIntervalLabel(minutes)},
                                   {QStringLiteral("minutes"), minutes}});
    return choices;
}

QString SettingsController::infoText() const {
    // The three-argument arg() substitutes in one pass, so a percent sign inside a value is not
    // taken for a placeholder.
    return QStringLiteral("将在 %1 ~ %2 间每%3提醒").arg(wakeTime_, bedTime_, intervalText());
}

void SettingsController::setSaving(bool saving) {
    if (saving_ == saving) return;
    saving_ = saving;
    emit savingChanged();
}

void SettingsController::save() {
    if (saving_) return;
    // A QCoro task runs at once up to its first suspension, so saving_ is already true when this
    // returns and a second press is ignored.
    tasks_->start(runSave(), QStringLiteral("Settings save"));
}

QCoro::Task<void> SettingsController::runSave() {
    // The page can be destroyed during any co_await below; self tells, and no member may be
    // touched after one before it is checked.
    QPointer<SettingsController> self(this);
    // Starts from the current profile, so members not edited here keep their latest values.
    UserProfile profile = userProvider_->profile();
    profile.weight = weight_;
    profile.dailyGoalMl = goalMl_;
    profile.reminderStyle = reminderStyle_;
    profile.notificationsEnabled = remindersOn_;
    profile.wakeTime = wakeTime_;
    profile.bedTime = bedTime_;
    profile.reminderIntervalMin = intervalMin_;
    // From here on, edits made while the reminders are being scheduled count as unsaved; the
    // scheduling itself uses the local copy, not those edits.
    base_ = profile;
    setSaving(true);
    userProvider_->updateProfile(profile);
    emit changed();

    NotificationService& notifications = *notifications_;
    try {
        if (profile.notificationsEnabled) {
            const bool granted = co_await notifications.requestPermission();
            if (!self) co_return;
            // Refused: the reminders scheduled earlier stay as they were.
            if (granted) {
                co_await notifications.scheduleReminders(profile.wakeTime, profile.bedTime, profile.reminderIntervalMin,
                                                         profile.reminderStyle);
                if (!self) co_return;
            }
        } else {
            co_await notifications.cancelAll();
            if (!self) co_return;
        }
    } catch (...) {
        log::line(QStringLiteral("Error updating notifications: %1").arg(describeException(std::current_exception())));
        // An exception can also arrive after the page has gone.
        if (!self) co_return;
    }
    // Cleared before saved(), so a handler of that signal may call save() again.
    setSaving(false);
    emit saved();
}

void SettingsController::showTestNotification() {
    tasks_->start(runTestNotification(), QStringLiteral("Test notification"));
}

QCoro::Task<void> SettingsController::runTestNotification() {
    QPointer<SettingsController> self(this);
    // Taken before the wait, so a style picked meanwhile does not affect this reminder.
    const QString style = reminderStyle_;
    std::exception_ptr failure;
    try {
        co_await notifications_->showTestNotification(style);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    // Logged even when the page has gone; only the signal needs it alive.
    log::line(QStringLiteral("Error showing test notification: %1").arg(describeException(failure)));
    // Without a word the button would seem to do nothing at all.
    if (self) emit testNotificationFailed(NotificationService::failureMessage(failure));
}

// The gap is checked before counting, so a late tap becomes the first of a new series. 3999 ms
// divides to 3 and continues the series, 4000 ms gives 4 and restarts it.
bool SettingsController::versionTapped() {
    const QDateTime now = clock_->now();
    // Whole seconds since the previous tap, the fraction dropped: a gap of 3.9 s still counts.
    if (lastTap_ && lastTap_->msecsTo(now) / 1000 > 3) tapCount_ = 0;
    lastTap_ = now;
    ++tapCount_;
    const bool open = tapCount_ >= kTapsToOpenDebug;
    // Reset before the signals, so listeners read 0 on the opening tap, never 5.
    if (open) tapCount_ = 0;
    emit versionTapCountChanged();
    if (open) emit openDebugRequested();
    return open;
}

}  // namespace tidelo
