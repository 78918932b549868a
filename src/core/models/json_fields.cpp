#include "models/json_fields.h"

#include <limits>

#include "utils/errors.h"

namespace tidelo::jsonfield {

namespace {

const ordered_json* member(const ordered_json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return nullptr;
    return &*it;
}

[[noreturn]] void wrongType(const ordered_json& value, const char* key, const char* expected) {
    throw FormatError(QStringLiteral("type '%1' is not a subtype of type '%2' (%3)")
                          .arg(QLatin1String(value.type_name()), QLatin1String(expected), QLatin1String(key)));
}

}  // namespace

QString text(const ordered_json& map, const char* key, const QString& fallback) {
    const auto* v = member(map, key);
    if (!v) return fallback;
    if (!v->is_string()) wrongType(*v, key, "string");
    return QString::fromStdString(v->get_ref<const std::string&>());
}

int integer(const ordered_json& map, const char* key, int fallback) {
    const auto* v = member(map, key);
    if (!v) return fallback;
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<int>::max())) wrongType(*v, key, "int");
        return int(u);
    }
    if (!v->is_number_integer()) wrongType(*v, key, "int");
    const auto i = v->get<std::int64_t>();
    if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) wrongType(*v, key, "int");
    return int(i);
}

double real(const ordered_json& map, const char* key, double fallback) {
    const auto* v = member(map, key);
    if (!v) return fallback;
    if (!v->is_number()) wrongType(*v, key, "num");
    return v->get<double>();
}

std::optional<double> optionalReal(const ordered_json& map, const char* key) {
    const auto* v = member(map, key);
    if (!v) return std::nullopt;
    if (!v->is_number()) wrongType(*v, key, "num?");
    return v->get<double>();
}

bool boolean(const ordered_json& map, const char* key, bool fallback) {
    const auto* v = member(map, key);
    if (!v) return fallback;
    if (!v->is_boolean()) wrongType(*v, key, "bool");
    return v->get<bool>();
}

QString requiredText(const ordered_json& map, const char* key) {
    const auto* v = member(map, key);
    if (!v)
        throw FormatError(
            QStringLiteral("type 'Null' is not a subtype of type 'String' (%1)").arg(QLatin1String(key)));
    return text(map, key, QString());
}

void expectObject(const ordered_json& value, const char* what) {
    if (!value.is_object()) wrongType(value, what, "Map");
}

void expectArray(const ordered_json& value, const char* what) {
    if (!value.is_array()) wrongType(value, what, "List");
}

ordered_json parse(const QString& text, const QString& key) {
    try {
        return ordered_json::parse(text.toStdString());
    } catch (const nlohmann::json::parse_error& e) {
        throw FormatError(QStringLiteral("%1 is not valid JSON: %2").arg(key, QString::fromUtf8(e.what())));
    }
}

}  // namespace tidelo::jsonfield
