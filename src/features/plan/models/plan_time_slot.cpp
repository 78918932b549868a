/*
 * Converts one slot of a plan to and from a JSON object. Reading goes through present, which
 * treats an absent key, a null and a map that is not an object alike, and then through textForm or
 * mlFrom, which take a value of any JSON type. A field without a value keeps its default.
 */
#include "features/plan/models/plan_time_slot.h"

#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>

namespace tidelo {

namespace {

using nlohmann::ordered_json;

// Converting a double outside int's range is undefined in C++, so the value is limited first: 3e9
// becomes 2147483647.
int clampToInt(double value) {
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    return int(std::clamp(value, lo, hi));
}

// How a value reads as text: a string as it is, numbers and booleans the way they print,
// objects and arrays as their JSON.
QString textForm(const ordered_json& value) {
    if (value.is_string()) return QString::fromStdString(value.get_ref<const std::string&>());
    if (value.is_number_integer()) return QString::number(value.get<qint64>());
    if (value.is_number_unsigned()) return QString::number(value.get<quint64>());
    if (value.is_number_float()) {
        const double d = value.get<double>();
        QString text = QString::number(d, 'g', QLocale::FloatingPointShortest);
        // The shortest form prints 8.0 as "8"; the suffix keeps it readable as a float. Text with
        // an exponent stays as it is.
        if (std::isfinite(d) && !text.contains(u'.') && !text.contains(u'e')) text += QStringLiteral(".0");
        return text;
    }
    return QString::fromStdString(value.dump());
}

const ordered_json* present(const ordered_json& map, const char* key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return nullptr;
    // Points into the map, so it is valid only while the map lives unchanged.
    return &*it;
}

int mlFrom(const ordered_json& value) {
    if (value.is_number_integer()) return clampToInt(double(value.get<qint64>()));
    if (value.is_number_unsigned()) return clampToInt(double(value.get<quint64>()));
    // std::round rounds halves away from zero (249.5 -> 250, -0.5 -> -1).
    if (value.is_number_float()) return clampToInt(std::round(value.get<double>()));
    // A decimal integer with an optional sign, nothing else ("300" yes; "300ml", "三百" no).
    static const QRegularExpression integerText(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = textForm(value);
    if (!integerText.match(text).hasMatch()) return 0;
    bool ok = false;
    // Read as 64 bits and then limited: "3000000000" gives 2147483647, while digits beyond the
    // 64-bit range fail to parse and give 0.
    const qint64 parsed = text.toLongLong(&ok);
    return ok ? clampToInt(double(parsed)) : 0;
}

}  // namespace

ordered_json PlanTimeSlot::toMap() const {
    ordered_json map = ordered_json::object();
    map["time"] = time.toStdString();
    map["ml"] = ml;
    map["note"] = note.toStdString();
    return map;
}

PlanTimeSlot PlanTimeSlot::fromMap(const ordered_json& map) {
    PlanTimeSlot slot;
    if (const auto* v = present(map, "time")) slot.time = textForm(*v);
    if (const auto* v = present(map, "ml")) slot.ml = mlFrom(*v);
    if (const auto* v = present(map, "note")) slot.note = textForm(*v);
    return slot;
}

}  // namespace tidelo
