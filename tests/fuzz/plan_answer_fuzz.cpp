// The model's plan answer through readPlanAnswer (code fences, braces, cut-off
// answers), and what the plan screen does with a plan that was read: the slot times placed on
// the day, the plan stored and read back.
//
// Input: the answer's text (UTF-8, as the stream parser hands it over).

#include <QTimeZone>
#include <stdexcept>

#include "features/plan/models/today_plan.h"
#include "features/plan/providers/plan_provider.h"
#include "features/plan/utils/plan_view_logic.h"
#include "fuzz_support.h"
#include "utils/errors.h"

using namespace tidelo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString answer = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<TodayPlanParsed> parsed = readPlanAnswer(answer);
    if (!parsed) return 0;

    const QDateTime now(QDate(2026, 3, 5), QTime(9, 0), QTimeZone("Asia/Shanghai"));
    for (const PlanTimeSlot& slot : parsed->timeSlots) {
        (void)plan::slotStateName(plan::slotState(slot.time, now));
        try {
            (void)plan::slotDateTime(slot.time, now);
        } catch (const FormatError&) {
        }
        (void)slot.toMap().dump();
    }
    (void)plan::upcomingSlotTimes(parsed->timeSlots, now);

    // Stored as generatePlan stores it, and read back as the next start reads it.
    TodayPlan plan;
    plan.date = QStringLiteral("2026-03-05");
    plan.summary = parsed->summary;
    plan.totalMl = parsed->totalMl;
    plan.slotsJson = TodayPlan::slotsToJson(parsed->timeSlots);
    plan.activityType = QStringLiteral("久坐");
    plan.temperature = 21.5;
    plan.generatedAt = QStringLiteral("2026-03-05T09:00:00.000");
    const TodayPlan stored = TodayPlan::decode(plan.encode());
    if (!(stored == plan)) throw std::logic_error("the stored plan reads back differently");
    stored.checkReadable();
    if (stored.timeSlots().size() != parsed->timeSlots.size())
        throw std::logic_error("slots lost in the store");
    (void)stored.toJson().dump();
    return 0;
}
