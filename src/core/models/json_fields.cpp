/*
 * Reads typed values out of stored JSON and turns mismatches into FormatError messages in the
 * user's language. The typed readers all go through member(), which makes missing and null one
 * case, then check the kind before converting. The depth scan stands apart: it works on raw text,
 * so it can run before a parser builds nested values.
 */
#include "models/json_fields.h"

#include <limits>

#include "utils/errors.h"

namespace tidelo::jsonfield {

const ordered_json* member(const ordered_json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null()) return nullptr;
    return &*it;
}

namespace {

// The JSON kind in the user's words: messages about a damaged stored value reach the user.
QString kindLabel(const ordered_json& value) {
    switch (value.type()) {
        case ordered_json::value_t::null: return QStringLiteral("空值");
        case ordered_json::value_t::object: return QStringLiteral("对象");
        case ordered_json::value_t::array: return QStringLiteral("列表");
        case ordered_json::value_t::string: return QStringLiteral("文本");
        case ordered_json::value_t::boolean: return QStringLiteral("开关值");
        case ordered_json::value_t::number_integer:
        case ordered_json::value_t::number_unsigned: return QStringLiteral("整数");
        case ordered_json::value_t::number_float: return QStringLiteral("小数");
        default: return QStringLiteral("未知类型");
    }
}

[[noreturn]] void wrongType(const ordered_json& value, const char* key, const char* expected) {
    throw FormatError(QStringLiteral("数据项“%1”应为%2，实际是%3")
                          .arg(QLatin1String(key), QString::fromUtf8(expected), kindLabel(value)));
}

}  // namespace

QString text(const ordered_json& map, const char* key, const QString& fallback) {
    const auto* v = member(map, key);
    if (!v) return fallback;
    if (!v->is_string()) wrongType(*v, key, "文本");
    return QString::fromStdString(v->get_ref<const std::string&>());
}

int integer(const ordered_json& map, const char* key, int fallback) {
    const auto* v = member(map, key);
    if (!v) return fallback;
    // Unsigned values are checked before any signed conversion: 18446744073709551615 read as int64
    // would wrap to -1 and pass the range test below. The parser stores non-negative whole numbers
    // as unsigned, so 2300 takes this branch and -5 the next one.
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<int>::max())) wrongType(*v, key, "整数");
        return int(u);
    }
    if (!v->is_number_integer()) wrongType(*v, key, "整数");
    const auto i = v->get<std::int64_t>();
    if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) wrongType(*v, key, "整数");
    return int(i);
}

double real(const ordered_json& map, const char* key, double fallback) {
    const auto* v = member(map, key);
    if (!v) return fallback;
    if (!v->is_number()) wrongType(*v, key, "数字");
    return v->get<double>();
}

std::optional<double> optionalReal(const ordered_json& map, const char* key) {
    const auto* v = member(map, key);
    if (!v) return std::nullopt;
    if (!v->is_number()) wrongType(*v, key, "数字");
    return v->get<double>();
}

bool boolean(const ordered_json& map, const char* key, bool fallback) {
    const auto* v = member(map, key);
    if (!v) return fallback;
    if (!v->is_boolean()) wrongType(*v, key, "开关值");
    return v->get<bool>();
}

QString requiredText(const ordered_json& map, const char* key) {
    const auto* v = member(map, key);
    if (!v)
        throw FormatError(
            QStringLiteral("数据项“%1”缺失（应为文本）").arg(QLatin1String(key)));
    // The member is known to be present here, so text() only adds the type check and its fallback
    // is not used.
    return text(map, key, QString());
}

void expectObject(const ordered_json& value, const char* what) {
    if (!value.is_object()) wrongType(value, what, "对象");
}

void expectArray(const ordered_json& value, const char* what) {
    if (!value.is_array()) wrongType(value, what, "列表");
}

std::optional<size_t> tooDeepAt(std::string_view text, int maxLevels) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    // Scanning bytes is enough for UTF-8, since no byte of a multi-byte character equals an ASCII
    // quote, backslash or bracket. With maxLevels 1, "[[" returns offset 1.
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and brackets following it stay uncounted.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxLevels) return i;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A stray closing bracket at depth 0 is ignored; a negative depth would let later
            // openings nest past the limit unnoticed.
            --depth;
        }
    }
    return std::nullopt;
}

ordered_json parse(const QString& text, const QString& key) {
    try {
        return ordered_json::parse(text.toStdString());
    } catch (const nlohmann::json::parse_error& e) {
        // The position counts bytes of the UTF-8 text, not QString characters, so it runs ahead of
        // the character index after any Chinese text.
        throw FormatError(QStringLiteral("已保存的“%1”不是有效的 JSON（第 %2 个字节处）").arg(key).arg(e.byte));
    }
}

}  // namespace tidelo::jsonfield
