/*
 * Stores quick-drink presets as JSON objects, reads them back with defaults for absent members,
 * and supplies the built-in list.
 */
#include "models/drink_preset.h"

namespace tidelo {

using namespace jsonfield;

ordered_json DrinkPreset::toMap() const {
    ordered_json m = ordered_json::object();
    m["icon"] = str(icon);
    m["name"] = str(name);
    m["ml"] = ml;
    return m;
}

DrinkPreset DrinkPreset::fromMap(const ordered_json& map) {
    expectObject(map, "DrinkPreset");
    DrinkPreset p;
    p.icon = text(map, "icon", QStringLiteral("💧"));
    p.name = text(map, "name", QString());
    // The fallback covers only a missing or null amount; a stored 0 stays 0 and does not become
    // 250.
    p.ml = integer(map, "ml", 250);
    return p;
}

QList<DrinkPreset> DrinkPreset::defaults() {
    return {
        {QStringLiteral("💧"), QStringLiteral("水杯"), 250},
        {QStringLiteral("🥤"), QStringLiteral("大杯"), 500},
        {QStringLiteral("☕"), QStringLiteral("咖啡"), 300},
    };
}

}  // namespace tidelo
