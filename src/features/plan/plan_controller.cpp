#include "features/plan/plan_controller.h"

#include "features/plan/providers/plan_provider.h"
#include "features/plan/utils/plan_view_logic.h"
#include "platform/clock.h"
#include "providers/user_provider.h"
#include "utils/background_tasks.h"

namespace tidelo {

PlanController::PlanController(QObject* parent) : QObject(parent) {}

QObject* PlanController::planProviderObject() const { return plan_.data(); }
QObject* PlanController::userProviderObject() const { return user_.data(); }

void PlanController::setPlanProvider(QObject* provider) {
    auto* plan = qobject_cast<PlanProvider*>(provider);
    if (plan == plan_) return;
    plan_ = plan;
    reconnect();
}

void PlanController::setUserProvider(QObject* provider) {
    auto* user = qobject_cast<UserProvider*>(provider);
    if (user == user_) return;
    user_ = user;
    reconnect();
}

void PlanController::reconnect() {
    disconnect(planConnection_);
    disconnect(userConnection_);
    if (plan_) planConnection_ = connect(plan_, &PlanProvider::changed, this, &PlanController::changed);
    // The basic goal and today's total follow the intake state.
    if (user_) userConnection_ = connect(user_, &UserProvider::changed, this, &PlanController::changed);
    emit providersChanged();
    emit changed();
}

QString PlanController::status() const {
    return plan_ ? PlanProvider::statusName(plan_->status()) : QString();
}

QString PlanController::dateText() const {
    return user_ ? plan::dateHeader(user_->clock().today()) : QString();
}

int PlanController::basicGoalMl() const {
    return user_ ? plan::basicGoal(*user_).goalMl : 0;
}

QStringList PlanController::basicGoalChips() const {
    return user_ ? plan::factorChips(plan::basicGoal(*user_)) : QStringList();
}

QString PlanController::weatherIcon() const {
    return plan_ && plan_->weather() ? plan::weatherIcon(plan_->weather()->weatherCode) : QString();
}

QVariantList PlanController::slotItems() const {
    QVariantList items;
    if (!plan_ || !user_ || !plan_->todayPlan()) return items;
    const TodayPlan& today = *plan_->todayPlan();
    const QDateTime now = user_->clock().now();
    const QList<PlanTimeSlot>& list = today.timeSlots();
    const QStringList& ticked = today.completedSlots();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const PlanTimeSlot& slot = list[i];
        items.append(QVariantMap{
            {QStringLiteral("time"), slot.time},
            {QStringLiteral("ml"), slot.ml},
            {QStringLiteral("note"), slot.note},
            {QStringLiteral("ticked"), ticked.contains(slot.time)},
            {QStringLiteral("state"), plan::slotStateName(plan::slotState(slot.time, now))},
            {QStringLiteral("last"), i == list.size() - 1},
        });
    }
    return items;
}

int PlanController::tickedCount() const {
    return plan_ && plan_->todayPlan() ? int(plan_->todayPlan()->completedSlots().size()) : 0;
}

QStringList PlanController::upcomingTimes() const {
    if (!plan_ || !user_ || !plan_->todayPlan()) return {};
    return plan::upcomingSlotTimes(plan_->todayPlan()->timeSlots(), user_->clock().now());
}

void PlanController::generatePlan() {
    if (!plan_ || !user_) return;
    user_->tasks().start(plan_->generatePlan(), QStringLiteral("PlanScreen: generatePlan"));
}

bool PlanController::searchCity(const QString& text) {
    const QString city = text.trimmed();
    if (city.isEmpty() || !plan_ || !user_) return false;
    user_->tasks().start(plan_->loadWeatherByCity(city), QStringLiteral("PlanScreen: loadWeatherByCity"));
    return true;
}

void PlanController::unlogSlot(const QString& time) {
    if (!plan_ || !user_) return;
    user_->tasks().start(plan_->unlogSlot(time), QStringLiteral("PlanScreen: unlogSlot"));
}

void PlanController::adoptAsGoal() {
    if (!plan_ || !user_) return;
    user_->tasks().start(plan_->adoptAsGoal(), QStringLiteral("PlanScreen: adoptAsGoal"));
}

void PlanController::logSlotDrink(const QString& time, int ml, const QString& note) {
    if (!plan_ || !user_) return;
    user_->tasks().start(_logSlot(time, ml, note), QStringLiteral("PlanScreen: logSlotDrink"));
}

void PlanController::scheduleSlotReminders() {
    if (!plan_ || !user_) return;
    user_->tasks().start(_schedule(), QStringLiteral("PlanScreen: scheduleSlotReminders"));
}

void PlanController::resetPlan() {
    if (plan_) plan_->reset();
}

QCoro::Task<void> PlanController::_logSlot(QString time, int ml, QString note) {
    QPointer<PlanController> self(this);
    QPointer<PlanProvider> plan(plan_);
    PlanTimeSlot slot{time, ml, note};
    bool stored = false;
    try {
        co_await plan->logSlotDrink(slot);
        stored = true;
    } catch (...) {
        if (self) emit slotLogFailed(time);
        throw;
    }
    if (stored && self) emit slotLogged(time, ml);
}

QCoro::Task<void> PlanController::_schedule() {
    QPointer<PlanController> self(this);
    QPointer<PlanProvider> plan(plan_);
    const int count = co_await plan->scheduleSlotReminders();
    if (self) emit remindersScheduled(count);
}

}  // namespace tidelo
