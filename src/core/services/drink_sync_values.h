#pragma once

// Small readers shared by the drink sync's queue and its month pull.

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "utils/json.h"

namespace tidelo::drinksync {

inline QString localIsoNoZone(const QDateTime& local) {
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// A time read from the backend or the queue: with a zone it is converted into `zone`; without one
// it already is a local time of `zone`.
inline QDateTime parseIsoIn(const QString& text, const QTimeZone& zone) {
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) return {};
    if (t.timeSpec() == Qt::LocalTime) return QDateTime(t.date(), t.time(), zone);
    return t.toTimeZone(zone);
}

// A number of the backend's answer as an int, a real one cut toward zero; none for anything else
// and for a number no int holds (converting that one would be undefined).
inline std::optional<int> intOf(const nlohmann::ordered_json& value) {
    constexpr int lo = std::numeric_limits<int>::min();
    constexpr int hi = std::numeric_limits<int>::max();
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        return n <= std::uint64_t(hi) ? std::optional<int>(int(n)) : std::nullopt;
    }
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        return n >= lo && n <= hi ? std::optional<int>(int(n)) : std::nullopt;
    }
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        return d >= double(lo) && d <= double(hi) ? std::optional<int>(int(d)) : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tidelo::drinksync
