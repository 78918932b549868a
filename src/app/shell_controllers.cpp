#include "shell_controllers.h"

#include "features/community/providers/heart_provider.h"
#include "features/community/providers/plaza_provider.h"
#include "features/plan/providers/plan_provider.h"
#include "providers/user_provider.h"
#include "utils/background_tasks.h"

namespace tidelo {

ShellControllers::ShellControllers(QObject* parent) : QObject(parent) {}

// The controllers are children of this object: Qt deletes them with it.
ShellControllers::~ShellControllers() = default;


void ShellControllers::setServices(AppServices* services) {
    if (!services || services_) return;
    services_ = services;
    plan_ = new PlanProvider(*services, this);
    services->tasks().start(plan_->loadTodayPlan(), QStringLiteral("PlanProvider: today's plan load"));
    heart_ = new HeartProvider(services->prefs(), services->backendApi(), services->notifications(),
                               services->clock(), this);
    plaza_ = new PlazaProvider(services->user(), services->prefs(), this);
    // Another process's tick, plan, contact or nudge shows here without a restart.
    connect(services, &AppServices::changedElsewhere, this, [this] {
        plan_->reloadFromStore();
        heart_->reloadFromStore();
    });
    emit controllersChanged();
}

}  // namespace tidelo
