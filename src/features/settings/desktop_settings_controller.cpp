#include "features/settings/desktop_settings_controller.h"

#include <QCoreApplication>

#include "platform/autostart.h"
#include "services/notification_service.h"
#include "services/reminder_actions.h"
#include "services/reminder_hold.h"
#include "storage/preference_store.h"
#include "utils/background_tasks.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

DesktopSettingsController::DesktopSettingsController(QObject* parent) : QObject(parent) {}

void DesktopSettingsController::setServices(AppServices* services) {
    if (services_ == services) return;
    if (services_ && services_->reminderHold()) disconnect(services_->reminderHold(), nullptr, this, nullptr);
    services_ = services;
    // The idle detection is known once the desktop's pieces have answered.
    if (services_ && services_->reminderHold())
        connect(services_->reminderHold(), &ReminderHold::changed, this, &DesktopSettingsController::changed);
    emit servicesChanged();
    emit changed();
}

bool DesktopSettingsController::skipWhenGoalMet() const {
    return services_ ? ReminderActions::skipWhenGoalMet(services_->prefs()) : true;
}

void DesktopSettingsController::setSkipWhenGoalMet(bool on) {
    if (!services_) return;
    try {
        services_->prefs().setBool(ReminderActions::kSkipWhenGoalMetKey, on);
    } catch (...) {
        log::line(
            QStringLiteral("SettingsScreen: cannot store %1: %2")
                .arg(ReminderActions::kSkipWhenGoalMetKey, describeException(std::current_exception())));
    }
    emit changed();
}

void DesktopSettingsController::store(const QString& key, bool on) {
    try {
        services_->prefs().setBool(key, on);
    } catch (...) {
        log::line(QStringLiteral("SettingsScreen: cannot store %1: %2")
                      .arg(key, describeException(std::current_exception())));
    }
}

void DesktopSettingsController::remindersChanged(bool relayout) {
    if (ReminderHold* hold = services_->reminderHold()) {
        hold->settingsChanged();
        if (relayout) services_->tasks().start(hold->relayout(), QStringLiteral("SettingsScreen: relayout"));
    } else if (relayout) {
        // No app holding reminders here (a test, or a window without one): lay them out directly.
        const UserProfile profile = services_->user().profile();
        if (profile.onboardingCompleted && profile.notificationsEnabled)
            services_->tasks().start(
                services_->notifications().scheduleReminders(
                    profile.wakeTime, profile.bedTime, profile.reminderIntervalMin, profile.reminderStyle),
                QStringLiteral("SettingsScreen: relayout"));
    }
    emit changed();
}

bool DesktopSettingsController::pauseWhenAway() const {
    return services_ ? ReminderHold::pauseWhenAway(services_->prefs()) : true;
}

void DesktopSettingsController::setPauseWhenAway(bool on) {
    if (!services_) return;
    store(ReminderHold::kPauseWhenAwayKey, on);
    remindersChanged(false);
}

bool DesktopSettingsController::pauseWhenBusy() const {
    return services_ ? ReminderHold::pauseWhenBusy(services_->prefs()) : true;
}

void DesktopSettingsController::setPauseWhenBusy(bool on) {
    if (!services_) return;
    store(ReminderHold::kPauseWhenBusyKey, on);
    remindersChanged(false);
}

bool DesktopSettingsController::restartAfterDrink() const {
    return services_ ? ReminderHold::restartAfterDrink(services_->prefs()) : false;
}

void DesktopSettingsController::setRestartAfterDrink(bool on) {
    if (!services_) return;
    store(ReminderHold::kRestartAfterDrinkKey, on);
    remindersChanged(true);
}

int DesktopSettingsController::idleMinutes() const {
    return services_ ? ReminderHold::idleMinutes(services_->prefs()) : ReminderHold::kDefaultIdleMinutes;
}

void DesktopSettingsController::setIdleMinutes(int minutes) {
    if (!services_ || minutes < 1) return;
    try {
        services_->prefs().setInt(ReminderHold::kIdleMinutesKey, minutes);
    } catch (...) {
        log::line(QStringLiteral("SettingsScreen: cannot store %1: %2")
                      .arg(ReminderHold::kIdleMinutesKey, describeException(std::current_exception())));
    }
    remindersChanged(false);
}

bool DesktopSettingsController::idleDetected() const {
    if (!services_) return false;
    const auto status = ReminderHold::readStatus(services_->prefs());
    return status && status->detectsIdle;
}

bool DesktopSettingsController::autostart() const {
    return Autostart::isEnabled();
}

void DesktopSettingsController::setAutostart(bool on) {
    // The data folder this app runs on goes into the entry: started at login, it opens the same.
    Autostart::setEnabled(on, Autostart::loginProgram(QCoreApplication::applicationFilePath()),
                          services_ ? services_->dataDir() : QString());
    emit changed();
}

bool DesktopSettingsController::autostartAvailable() const {
    return Autostart::available();
}

}  // namespace tidelo
