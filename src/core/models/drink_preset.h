#pragma once

#include <QList>
#include <QString>

#include "models/json_fields.h"

namespace tidelo {

// One "cup" of the quick-drink list; "drink_presets" holds a JSON array of toMap() objects.
struct DrinkPreset {
    QString icon = QStringLiteral("💧");
    QString name;
    int ml = 250;

    ordered_json toMap() const;
    static DrinkPreset fromMap(const ordered_json& map);

    // The list used at first start and by the reset: 水杯 250, 大杯 500, 咖啡 300.
    static QList<DrinkPreset> defaults();

    bool operator==(const DrinkPreset&) const = default;
};

}  // namespace tidelo
