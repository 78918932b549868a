#include "shell_controllers.h"

#include "app_core.h"
#include "app_core_handle.h"
#include "features/community/providers/heart_provider.h"
#include "features/community/providers/plaza_provider.h"
#include "features/plan/providers/plan_provider.h"
#include "providers/user_provider.h"

namespace tidelo {

ShellControllers::ShellControllers(QObject* parent) : QObject(parent) {}

// The controllers are children of this object: Qt deletes them with it.
ShellControllers::~ShellControllers() = default;

QObject* ShellControllers::planProvider() const { return plan_; }
QObject* ShellControllers::heartProvider() const { return heart_; }
QObject* ShellControllers::plazaProvider() const { return plaza_; }

void ShellControllers::setUserProvider(UserProvider* user) {
    if (!user || user_) return;
    AppCore* found = AppCoreHandle::of(user);
    if (!found) return;  // only a provider made by the app's core carries the services
    user_ = user;
    AppCore& core = *found;
    plan_ = new PlanProvider(core, this);
    core.tasks().start(plan_->loadTodayPlan(), QStringLiteral("PlanProvider: today's plan load"));
    heart_ = new HeartProvider(core.prefs(), core.backendApi(), core.notifications(), core.clock(), this);
    plaza_ = new PlazaProvider(*user, core.prefs(), this);
    emit controllersChanged();
}

}  // namespace tidelo
