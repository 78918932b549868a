/*
 * Converts a tool call to and from the JSON form in which the arguments travel as JSON text inside
 * a string. fromJson passes such text to parseArguments, whose fallback is an empty object, so
 * reading leaves arguments an object.
 */
#include "models/tool_call.h"

#include "models/json_fields.h"

namespace tidelo {

using nlohmann::ordered_json;

ordered_json ToolCall::toJson() const {
    ordered_json function = ordered_json::object();
    function["name"] = name.toStdString();
    // Dumped to text: {"a":1} goes out as a string holding those characters, not as a nested
    // object.
    function["arguments"] = arguments.dump();
    ordered_json out = ordered_json::object();
    out["id"] = id.toStdString();
    out["type"] = "function";
    out["function"] = std::move(function);
    return out;
}

ordered_json ToolCall::parseArguments(const std::string& text) {
    // Arguments are flat objects; a deeply nested text is refused before it is ever copied.
    if (jsonfield::tooDeepAt(text)) return ordered_json::object();
    // The false turns parse exceptions off; bad text gives a discarded value, which fails
    // is_object().
    auto parsed = ordered_json::parse(text, nullptr, false);
    return parsed.is_object() ? parsed : ordered_json::object();
}

ToolCall ToolCall::fromJson(const ordered_json& json) {
    const ordered_json& function = json.at("function");
    if (!function.is_object()) throw ordered_json::type_error::create(302, "\"function\" is not an object", &json);
    ToolCall call;
    // An id that is neither null nor a string makes get throw.
    if (const auto it = json.find("id"); it != json.end() && !it->is_null()) call.id = QString::fromStdString(it->get<std::string>());
    if (const auto it = function.find("name"); it != function.end() && !it->is_null()) {
        call.name = QString::fromStdString(it->get<std::string>());
    }
    if (const auto it = function.find("arguments"); it != function.end()) {
        if (it->is_string()) call.arguments = parseArguments(it->get<std::string>());
        else if (it->is_object()) call.arguments = *it;
    }
    return call;
}

}  // namespace tidelo
