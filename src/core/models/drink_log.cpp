/*
 * Maps a drink record to JSON and back; absent or null members take defaults, while a wrong type
 * rejects the record.
 */
#include "models/drink_log.h"

namespace tidelo {

using namespace jsonfield;

ordered_json DrinkLog::toMap() const {
    ordered_json m = ordered_json::object();
    m["time"] = str(time);
    m["icon"] = str(icon);
    m["description"] = str(description);
    m["ml"] = ml;
    return m;
}

DrinkLog DrinkLog::fromMap(const ordered_json& map) {
    expectObject(map, "DrinkLog");
    DrinkLog log;
    log.time = text(map, "time", QString());
    log.icon = text(map, "icon", QStringLiteral("💧"));
    log.description = text(map, "description", QString());
    // Zero and negative amounts pass unchanged; only int's range is checked.
    log.ml = integer(map, "ml", 0);
    return log;
}

}  // namespace tidelo
