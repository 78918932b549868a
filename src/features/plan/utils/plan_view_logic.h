#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "features/plan/models/plan_time_slot.h"
#include "utils/goal_predictor.h"

namespace tidelo {
class UserProvider;
}

namespace tidelo::plan {

// "H:m" read as two whole numbers (surrounding spaces allowed) and placed on `now`'s day. Numbers
// past the day's end roll over, as a clock would count them on: 25:10 is 01:10 of the next day.
// Throws FormatError when the text is not two whole numbers separated by a colon.
QDateTime slotDateTime(const QString& time, const QDateTime& now);

// Where a slot stands at `now`: past once now is after its time; near when still ahead by at
// most 30 whole minutes; later otherwise. A time that cannot be read counts as later, so the
// slot is simply shown as it is.
enum class SlotState { past, near, later };
SlotState slotState(const QString& time, const QDateTime& now);
QString slotStateName(SlotState state);  // "past", "near", "later"

// The times of the slots still ahead of `now`, in slot order. A time that cannot be read is
// logged ("Error parsing slot time ...") and left out.
QStringList upcomingSlotTimes(const QList<PlanTimeSlot>& list, const QDateTime& now);

// The weather view's icon for a WMO weather code.
QString weatherIcon(int weatherCode);

// The page header's date: "2026年3月5日", numbers without padding.
QString dateHeader(const QDate& date);

// The goal of the basic goal card: the one the intake state holds, else the predictor's for the
// profile's activity and weight and the weather the intake state has (if any).
GoalPrediction basicGoal(const UserProvider& user);
// One chip text per adjustment, in order: "{label} +{percent}%" with the percent rounded.
QStringList factorChips(const GoalPrediction& prediction);

}  // namespace tidelo::plan
