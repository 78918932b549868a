/*
 * Turns the state of the two providers into values for the plan screens and starts the provider's
 * operations from there. Changes of either provider are passed on as `changed`, upon which the
 * properties are computed anew and the slot model is refilled. Asynchronous operations run as
 * tasks on the intake state's runner; the private coroutines wrap those whose outcome has to come
 * back as a signal.
 */
#include "features/plan/plan_controller.h"

#include <QPointer>

#include "features/plan/providers/plan_provider.h"
#include "features/plan/utils/plan_view_logic.h"
#include "platform/clock.h"
#include "providers/user_provider.h"
#include "utils/background_tasks.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

PlanController::PlanController(UserProvider& user, PlanProvider& plan, QObject* parent)
    : QObject(parent), user_(user), plan_(plan) {
    // First in line, so anything that reacts to `changed` finds the model current.
    connect(this, &PlanController::changed, this, [this] { slotModel_->setEntries(slotEntries()); });
    connect(&plan_, &PlanProvider::changed, this, &PlanController::changed);
    // The basic goal and today's total follow the intake state.
    connect(&user_, &UserProvider::changed, this, &PlanController::changed);
    // Fills the model once by hand, since no `changed` has been emitted yet and a plan may already
    // be there.
    slotModel_->setEntries(slotEntries());
}

QString PlanController::status() const {
    return PlanProvider::statusName(plan_.status());
}

QString PlanController::dateText() const {
    return plan::dateHeader(user_.clock().today());
}

int PlanController::basicGoalMl() const {
    return plan::basicGoal(user_).goalMl;
}

QStringList PlanController::basicGoalChips() const {
    return plan::factorChips(plan::basicGoal(user_));
}

QString PlanController::weatherIcon() const {
    return plan_.weather() ? plan::weatherIcon(plan_.weather()->weatherCode) : QString();
}

namespace {

// The plan's slot lists as a property reader needs them: a damaged list (the provider only ever
// holds checked plans, so this is a last guard) is logged and reads as none, because an
// exception must never reach the QML engine.
template <typename Read>
auto readOrEmpty(Read read) -> decltype(read()) {
    // The lambdas passed in have a deduced return type, so they return the list by value although
    // the plan's getters return references. That is what lets `{}` below stand for an empty list
    // instead of a reference to a temporary.
    try {
        return read();
    } catch (...) {
        log::line(
            QStringLiteral("Error reading today plan: %1").arg(describeException(std::current_exception())));
        return {};
    }
}

}  // namespace

QList<PlanSlotEntry> PlanController::slotEntries() const {
    if (!plan_.todayPlan()) return {};
    const TodayPlan& today = *plan_.todayPlan();
    // Read once, so that all slots are judged against the same moment.
    const QDateTime now = user_.clock().now();
    const QList<PlanTimeSlot> list = readOrEmpty([&] { return today.timeSlots(); });
    // Guarded separately from the slots: a damaged tick list still shows the slots, with none
    // ticked.
    const QStringList ticked = readOrEmpty([&] { return today.completedSlots(); });
    QList<PlanSlotEntry> entries;
    entries.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        const PlanTimeSlot& slot = list[i];
        // Ticks are matched by the exact time text, so two slots both at "09:00" are ticked
        // together, and a tick stored as "9:00" does not mark a slot at "09:00".
        entries.append({slot.time, slot.ml, slot.note, ticked.contains(slot.time),
                        plan::slotStateName(plan::slotState(slot.time, now)), i == list.size() - 1});
    }
    return entries;
}

QVariantList PlanController::slotItems() const {
    QVariantList items;
    for (const PlanSlotEntry& entry : slotEntries()) {
        items.append(QVariantMap{
            {QStringLiteral("time"), entry.time},
            {QStringLiteral("ml"), entry.ml},
            {QStringLiteral("note"), entry.note},
            {QStringLiteral("ticked"), entry.ticked},
            {QStringLiteral("state"), entry.state},
            {QStringLiteral("last"), entry.last},
        });
    }
    return items;
}

int PlanController::tickedCount() const {
    if (!plan_.todayPlan()) return 0;
    const TodayPlan& today = *plan_.todayPlan();
    // Counts the stored ticks themselves, without matching them to slots.
    return int(readOrEmpty([&] { return today.completedSlots(); }).size());
}

QStringList PlanController::upcomingTimes() const {
    if (!plan_.todayPlan()) return {};
    const TodayPlan& today = *plan_.todayPlan();
    return plan::upcomingSlotTimes(readOrEmpty([&] { return today.timeSlots(); }), user_.clock().now());
}

void PlanController::generatePlan() {
    // Started without a wrapper, as no signal of this class reports the outcome; progress shows
    // through `status`.
    user_.tasks().start(plan_.generatePlan(), QStringLiteral("PlanScreen: generatePlan"));
}

bool PlanController::searchCity(const QString& text) {
    const QString city = text.trimmed();
    if (city.isEmpty()) return false;
    user_.tasks().start(plan_.loadWeatherByCity(city), QStringLiteral("PlanScreen: loadWeatherByCity"));
    // True means only that the lookup was started, not that the city was found.
    return true;
}

void PlanController::unlogSlot(const QString& time) {
    user_.tasks().start(_unlog(time), QStringLiteral("PlanScreen: unlogSlot"));
}

void PlanController::adoptAsGoal() {
    user_.tasks().start(_adopt(), QStringLiteral("PlanScreen: adoptAsGoal"));
}

void PlanController::logSlotDrink(const QString& time, int ml, const QString& note) {
    user_.tasks().start(_logSlot(time, ml, note), QStringLiteral("PlanScreen: logSlotDrink"));
}

void PlanController::scheduleSlotReminders() {
    user_.tasks().start(_schedule(), QStringLiteral("PlanScreen: scheduleSlotReminders"));
}

void PlanController::resetPlan() {
    // Called straight from QML: a store error must end here, never in the engine.
    try {
        plan_.reset();
    } catch (...) {
        log::line(
            QStringLiteral("Error resetting plan: %1").arg(describeException(std::current_exception())));
        emit actionFailed(QStringLiteral("丢弃计划失败，请重试"));
    }
}

// `time` is taken by value because the coroutine outlives the caller's reference and still needs
// the text for the log. The failure ends here: it is logged even if the controller has gone, while
// the signal needs `self` alive. The task then completes normally.
QCoro::Task<void> PlanController::_unlog(QString time) {
    QPointer<PlanController> self(this);
    QPointer<PlanProvider> plan(&plan_);
    std::exception_ptr failure;
    try {
        co_await plan->unlogSlot(time);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    log::line(QStringLiteral("Error unticking slot %1: %2").arg(time, describeException(failure)));
    if (self) emit actionFailed(QStringLiteral("取消标记失败，请重试"));
}

// Handles failure as `_unlog` does; success emits nothing from here.
QCoro::Task<void> PlanController::_adopt() {
    QPointer<PlanController> self(this);
    QPointer<PlanProvider> plan(&plan_);
    std::exception_ptr failure;
    try {
        co_await plan->adoptAsGoal();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    log::line(QStringLiteral("Error adopting plan total as goal: %1").arg(describeException(failure)));
    if (self) emit actionFailed(QStringLiteral("设为每日目标失败，请重试"));
}

QCoro::Task<void> PlanController::_logSlot(QString time, int ml, QString note) {
    QPointer<PlanController> self(this);
    QPointer<PlanProvider> plan(&plan_);
    // Lives in the coroutine's frame, so it stays valid for the provider throughout the wait.
    PlanTimeSlot slot{time, ml, note};
    bool stored = false;
    try {
        co_await plan->logSlotDrink(slot);
        stored = true;
    } catch (...) {
        if (self) emit slotLogFailed(time);
        // Unlike `_unlog`, passes the exception on to the task runner after telling the screen, so
        // nothing is logged here.
        throw;
    }
    // Emitted outside the `try`, so an exception from a handler of `slotLogged` cannot be reported
    // as a failed store.
    if (stored && self) emit slotLogged(time, ml);
}

QCoro::Task<void> PlanController::_schedule() {
    QPointer<PlanController> self(this);
    QPointer<PlanProvider> plan(&plan_);
    // Not caught here: a failure leaves through the task, and `remindersScheduled` is then not
    // emitted.
    const int count = co_await plan->scheduleSlotReminders();
    if (self) emit remindersScheduled(count);
}

}  // namespace tidelo
