/*
 * Backs two switches that take effect at once: one is a boolean in the preference store, the other
 * the desktop's autostart state. Neither value is cached here. The getters ask the source each
 * time, and the setters emit changed() even when a write failed, so a bound switch falls back to
 * what is really stored.
 */
#include "features/settings/desktop_settings_controller.h"

#include <QCoreApplication>

#include "platform/autostart.h"
#include "services/reminder_actions.h"
#include "storage/preference_store.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

DesktopSettingsController::DesktopSettingsController(QObject* parent) : QObject(parent) {}

void DesktopSettingsController::setServices(AppServices* services) {
    if (services_ == services) return;
    services_ = services;
    emit servicesChanged();
    // skipWhenGoalMet() reads through the services, so its value can differ once they are
    // replaced.
    emit changed();
}

bool DesktopSettingsController::skipWhenGoalMet() const {
    // Without services the answer is the same as for a preference that was never set.
    return services_ ? ReminderActions::skipWhenGoalMet(services_->prefs()) : true;
}

void DesktopSettingsController::setSkipWhenGoalMet(bool on) {
    if (!services_) return;
    try {
        services_->prefs().setBool(ReminderActions::kSkipWhenGoalMetKey, on);
    } catch (...) {
        log::line(QStringLiteral("SettingsScreen: cannot store %1: %2")
                      .arg(ReminderActions::kSkipWhenGoalMetKey, describeException(std::current_exception())));
    }
    emit changed();
}

bool DesktopSettingsController::autostart() const { return Autostart::isEnabled(); }

void DesktopSettingsController::setAutostart(bool on) {
    Autostart::setEnabled(on, Autostart::loginProgram(QCoreApplication::applicationFilePath()));
    emit changed();
}

bool DesktopSettingsController::autostartAvailable() const { return Autostart::available(); }

}  // namespace tidelo
