/*
 * Keeps a snapshot of the reminder switches for the getters and writes changes back to the
 * preference store. The pause, restart and idle setters store their value, pass the change on to
 * the reminder hold if there is one, and end in announce, which reads the store again and emits
 * changed. The page thus shows what was really stored, not what was asked for. Autostart stays
 * outside the snapshot and is asked of the platform at each read.
 */
#include "features/settings/desktop_settings_controller.h"

#include <QCoreApplication>

#include "platform/autostart.h"
#include "providers/user_provider.h"
#include "services/notification_service.h"
#include "services/reminder_actions.h"
#include "services/reminder_hold.h"
#include "storage/preference_store.h"
#include "utils/background_tasks.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

DesktopSettingsController::DesktopSettingsController(QObject* parent) : QObject(parent) {}

DesktopSettingsController::DesktopSettingsController(UserProvider& user, PreferenceStore& prefs,
                                                     NotificationService& notifications,
                                                     BackgroundTasks& tasks, QString dataDir, QObject* parent)
    : QObject(parent),
      user_(&user),
      prefs_(&prefs),
      notifications_(&notifications),
      tasks_(&tasks),
      dataDir_(std::move(dataDir)) {
    // Possible here because the services are already set; an object built by QML has no store yet
    // at construction and waits for componentComplete.
    announce();
}

void DesktopSettingsController::announce() {
    shown_ = Switches{.skipWhenGoalMet = ReminderActions::skipWhenGoalMet(*prefs_),
                      .pauseWhenAway = ReminderHold::pauseWhenAway(*prefs_),
                      .pauseWhenBusy = ReminderHold::pauseWhenBusy(*prefs_),
                      .restartAfterDrink = ReminderHold::restartAfterDrink(*prefs_),
                      .idleMinutes = ReminderHold::idleMinutes(*prefs_),
                      .idleDetected = false};
    const auto status = ReminderHold::readStatus(*prefs_);
    // With no status to read, idle detection counts as absent.
    shown_.idleDetected = status && status->detectsIdle;
    emit changed();
}

// Setting the same hold again returns early, which avoids a second connection and so a double
// announce per change. A previous hold is disconnected first, or its signal would go on refreshing
// this page.
void DesktopSettingsController::setReminderHold(ReminderHold* hold) {
    if (reminderHold_ == hold) return;
    if (reminderHold_) disconnect(reminderHold_, nullptr, this, nullptr);
    reminderHold_ = hold;
    // The idle detection is known once the desktop's pieces have answered.
    if (reminderHold_)
        connect(reminderHold_, &ReminderHold::changed, this, &DesktopSettingsController::announce);
}

// Only the stored preference changes: the hold is not notified and no reminders are laid out
// again.
void DesktopSettingsController::setSkipWhenGoalMet(bool on) {
    try {
        prefs_->setBool(ReminderActions::kSkipWhenGoalMetKey, on);
    } catch (...) {
        log::line(
            QStringLiteral("SettingsScreen: cannot store %1: %2")
                .arg(ReminderActions::kSkipWhenGoalMetKey, describeException(std::current_exception())));
    }
    // Runs after a failed write too, so the switch on the page falls back to the stored value.
    announce();
}

void DesktopSettingsController::store(const QString& key, bool on) {
    try {
        prefs_->setBool(key, on);
    } catch (...) {
        log::line(QStringLiteral("SettingsScreen: cannot store %1: %2")
                      .arg(key, describeException(std::current_exception())));
    }
}

// Called after the new value is stored. The hold hears of the setting before its relayout is
// started, and the relayout runs as a background task, so announce does not wait for it to finish.
void DesktopSettingsController::remindersChanged(bool relayout) {
    if (ReminderHold* hold = reminderHold_) {
        hold->settingsChanged();
        if (relayout) tasks_->start(hold->relayout(), QStringLiteral("SettingsScreen: relayout"));
    } else if (relayout) {
        // No app holding reminders here (a test, or a window without one): lay them out directly.
        const UserProfile profile = user_->profile();
        // Nothing is scheduled for someone who has not finished onboarding or has turned
        // notifications off.
        if (profile.onboardingCompleted && profile.notificationsEnabled)
            tasks_->start(
                notifications_->scheduleReminders(profile.wakeTime, profile.bedTime,
                                                  profile.reminderIntervalMin, profile.reminderStyle),
                QStringLiteral("SettingsScreen: relayout"));
    }
    announce();
}

void DesktopSettingsController::setPauseWhenAway(bool on) {
    store(ReminderHold::kPauseWhenAwayKey, on);
    remindersChanged(false);
}

void DesktopSettingsController::setPauseWhenBusy(bool on) {
    store(ReminderHold::kPauseWhenBusyKey, on);
    remindersChanged(false);
}

void DesktopSettingsController::setRestartAfterDrink(bool on) {
    store(ReminderHold::kRestartAfterDrinkKey, on);
    // The only caller that asks for a relayout, since this switch moves the times of the reminders
    // themselves.
    remindersChanged(true);
}

void DesktopSettingsController::setIdleMinutes(int minutes) {
    // Zero and negative values are dropped without a signal. Any other number is stored, 7 for
    // example, even if the page does not offer it as a choice.
    if (minutes < 1) return;
    try {
        prefs_->setInt(ReminderHold::kIdleMinutesKey, minutes);
    } catch (...) {
        log::line(QStringLiteral("SettingsScreen: cannot store %1: %2")
                      .arg(ReminderHold::kIdleMinutesKey, describeException(std::current_exception())));
    }
    remindersChanged(false);
}

bool DesktopSettingsController::autostart() const {
    return Autostart::isEnabled();
}

void DesktopSettingsController::setAutostart(bool on) {
    // The data folder this app runs on goes into the entry: started at login, it opens the same.
    Autostart::setEnabled(on, Autostart::loginProgram(QCoreApplication::applicationFilePath()), dataDir_);
    // Makes bound properties call autostart() again, which reads the entry's real state, so no
    // snapshot refresh is needed.
    emit changed();
}

bool DesktopSettingsController::autostartAvailable() const {
    return Autostart::available();
}

}  // namespace tidelo
