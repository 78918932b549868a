#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <stdexcept>
#include <vector>

#include "utils/json.h"

namespace tidelo {

// What a tool gives back: the JSON object, and its text that goes back to the model. The app reads
// the object (the notices), so nothing parses the text it made itself.
struct ToolResult {
    nlohmann::ordered_json json;
    QString text;

    // The object and its text (invalid UTF-8 in it replaced).
    static ToolResult of(nlohmann::ordered_json object);
    // {"error": "<text>"}, the text properly escaped.
    static ToolResult error(const QString& message);
};

// Runs one tool with the model's decoded arguments (a JSON object). May throw: the registry turns
// any failure into an error result.
using ToolHandler = std::function<QCoro::Task<ToolResult>(nlohmann::ordered_json arguments)>;

// A handler was given an argument it cannot use (missing, or of the wrong type). Its text goes to
// the model as the error result, so the model can correct the call.
class ToolArgumentError : public std::runtime_error {
public:
    explicit ToolArgumentError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// One tool the model may call (immutable once made).
struct FunctionDefinition {
    QString name;
    QString description;
    nlohmann::ordered_json parameters;  // a JSON-Schema object
    ToolHandler handler;

    // {"type": "function", "function": {"name", "description", "parameters"}}
    nlohmann::ordered_json toToolJson() const;
};

// The tools offered to the model, in registration order (that order is the order of "tools" in
// every request).
class FunctionRegistry {
public:
    // A name already present is replaced in place; a new one goes last.
    void registerFunction(FunctionDefinition definition);
    void registerAll(std::vector<FunctionDefinition> definitions);

    nlohmann::ordered_json toolsJson() const;
    std::vector<QString> names() const;
    bool contains(const QString& name) const;

    // The handler's result, or an {"error": …} object for an unknown tool or a failing handler.
    // Never throws.
    QCoro::Task<ToolResult> execute(QString name, nlohmann::ordered_json arguments) const;

private:
    std::vector<FunctionDefinition> definitions_;
};

}  // namespace tidelo
