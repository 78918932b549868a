#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "features/plan/plan_slot_list_model.h"

namespace tidelo {

class PlanProvider;
class UserProvider;

// The plan tab's view helper: what its screens show beyond the PlanProvider's own properties
// (the date header, the basic goal, the weather icon, where each slot stands now, the upcoming
// slot times) and the provider's asynchronous operations in a form QML can start. "Now" is read
// from the intake state's clock whenever a value is read, so every change notification brings
// the slot states up to date.
//
// Built once by the composition root on the app's two providers and handed to the plan tab: no
// binding can read it without them.
class PlanController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The plan controller is built by the composition root")

    // The provider's status by name: "idle", "loadingPlan", ... "parseError".
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
    Q_PROPERTY(int basicGoalMl READ basicGoalMl NOTIFY changed)
    // "{label} +{percent}%" per adjustment of the basic goal.
    Q_PROPERTY(QStringList basicGoalChips READ basicGoalChips NOTIFY changed)
    // "" without weather.
    Q_PROPERTY(QString weatherIcon READ weatherIcon NOTIFY changed)
    // One entry per slot of today's plan, in order: {time, ml, note, ticked, state, last} with
    // state "past", "near" or "later".
    Q_PROPERTY(QVariantList slotItems READ slotItems NOTIFY changed)
    // The same slots as a list model, brought up to date on every change notification (a tick
    // changes one row).
    Q_PROPERTY(tidelo::PlanSlotListModel* slotModel READ slotModel CONSTANT)
    Q_PROPERTY(int tickedCount READ tickedCount NOTIFY changed)
    // The times of the slots still ahead today.
    Q_PROPERTY(QStringList upcomingTimes READ upcomingTimes NOTIFY changed)

public:
    PlanController(UserProvider& user, PlanProvider& plan, QObject* parent = nullptr);

    QString status() const;
    QString dateText() const;
    int basicGoalMl() const;
    QStringList basicGoalChips() const;
    QString weatherIcon() const;
    QVariantList slotItems() const;
    PlanSlotListModel* slotModel() const { return slotModel_; }
    int tickedCount() const;
    QStringList upcomingTimes() const;

    // Each starts the provider's operation without waiting (a failure is logged).
    Q_INVOKABLE void generatePlan();
    // Trims the text; false (and nothing starts) when nothing is left.
    Q_INVOKABLE bool searchCity(const QString& text);
    Q_INVOKABLE void unlogSlot(const QString& time);
    Q_INVOKABLE void adoptAsGoal();
    // Records the slot's drink and ticks it; slotLogged follows once both are stored.
    Q_INVOKABLE void logSlotDrink(const QString& time, int ml, const QString& note);
    // Replaces the plan's slot reminders; remindersScheduled follows with the count.
    Q_INVOKABLE void scheduleSlotReminders();
    // Discards today's plan and opens the input card; actionFailed follows when the store refuses.
    Q_INVOKABLE void resetPlan();

signals:
    void changed();
    void slotLogged(const QString& time, int ml);
    // The tick could not be stored (the failure is logged).
    void slotLogFailed(const QString& time);
    void remindersScheduled(int count);
    // Discarding, unticking or adopting the total could not be stored (the failure is logged);
    // the screen shows `message` in an error toast.
    void actionFailed(const QString& message);

private:
    QList<PlanSlotEntry> slotEntries() const;
    QCoro::Task<void> _logSlot(QString time, int ml, QString note);
    QCoro::Task<void> _schedule();
    QCoro::Task<void> _unlog(QString time);
    QCoro::Task<void> _adopt();

    UserProvider& user_;
    PlanProvider& plan_;
    PlanSlotListModel* slotModel_ = new PlanSlotListModel(this);
};

}  // namespace tidelo
