#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "features/plan/models/plan_time_slot.h"
#include "utils/json.h"

namespace tidelo {

// What the model's plan answer was read into, before it becomes a stored TodayPlan.
struct TodayPlanParsed {
    QString summary;
    int totalMl = 0;
    QList<PlanTimeSlot> timeSlots;  // "slots" of the answer

    // "slots": an array of objects (absent or null: none; an element that is not an object fails
    // the read), each read tolerantly; "summary": the text form of the value (absent or null:
    // empty); "totalMl": a number cut toward zero (absent or null: 2000; another type fails).
    // Throws FormatError on a malformed object.
    static TodayPlanParsed fromMap(const nlohmann::ordered_json& map);
};

// Finds the plan object in the model's answer (inside a Markdown fence if there is one, between
// the first "{" and the last "}") and reads it; none (with log lines showing the raw answer) when
// that fails.
std::optional<TodayPlanParsed> readPlanAnswer(const QString& text);

}  // namespace tidelo
