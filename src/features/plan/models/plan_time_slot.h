#pragma once

#include <QString>

#include "utils/json.h"

namespace tidelo {

// One drinking time of the day's plan, as the model wrote it.
struct PlanTimeSlot {
    QString time;  // "HH:mm", 24-hour local; not checked when read
    int ml = 0;
    QString note;

    // {"time", "ml", "note"} in this order.
    nlohmann::ordered_json toMap() const;
    // Tolerant, since the map usually comes straight from the model's answer: "time" and "note"
    // take the text form of any value (empty when absent or null); "ml" is 0 when absent or null,
    // an integer as is, another number rounded half away from zero, anything else the integer its
    // text spells, or 0 when it spells none. Never throws.
    static PlanTimeSlot fromMap(const nlohmann::ordered_json& map);

    bool operator==(const PlanTimeSlot&) const = default;
};

}  // namespace tidelo
