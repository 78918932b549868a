#pragma once

#include <QString>

#include "utils/json.h"

namespace tidelo {

// One function call the model asked for.
struct ToolCall {
    QString id;    // the model's id for the call; empty when it gave none
    QString name;  // the tool's name
    nlohmann::ordered_json arguments = nlohmann::ordered_json::object();  // always an object

    // {"id", "type": "function", "function": {"name", "arguments": <arguments as JSON text>}}
    nlohmann::ordered_json toJson() const;
    // Tolerant reader: "function" must be an object (else throws nlohmann::json::exception); its
    // "arguments" may be JSON text or an object, anything else gives no arguments; a missing id
    // or name becomes empty text.
    static ToolCall fromJson(const nlohmann::ordered_json& json);

    // Arguments text as the model streamed it: a JSON object gives that object, anything else
    // (empty, bad JSON, not an object, nested deeper than jsonfield::kMaxNesting) gives an empty
    // object.
    static nlohmann::ordered_json parseArguments(const std::string& text);

    bool operator==(const ToolCall&) const = default;
};

}  // namespace tidelo
