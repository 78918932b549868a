#pragma once

#include <QString>

#include "models/json_fields.h"

namespace tidelo {

// One recorded drink of the current day; "today_logs" holds a JSON array of toMap() objects.
struct DrinkLog {
    QString time;  // "HH:mm", local
    QString icon = QStringLiteral("💧");
    QString description;
    int ml = 0;  // as given by the caller (the day total is clamped, this is not)

    ordered_json toMap() const;
    static DrinkLog fromMap(const ordered_json& map);

    bool operator==(const DrinkLog&) const = default;
};

}  // namespace tidelo
