/*
 * Keeps the assistant's tools in one ordered list, describes them to the model and runs the one it
 * asks for. Registration, lookup and listing work on the same vector, so the order of first
 * registration is what toolsJson() and names() return. A call goes through execute(), which finds
 * the handler by name, awaits it and turns an unknown name or an exception into a ToolResult with
 * an error object.
 */
#include "features/chat/services/function_registry.h"

#include <algorithm>

#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

using nlohmann::ordered_json;

ordered_json FunctionDefinition::toToolJson() const {
    ordered_json function = ordered_json::object();
    function["name"] = name.toStdString();
    function["description"] = description.toStdString();
    function["parameters"] = parameters;
    ordered_json tool = ordered_json::object();
    tool["type"] = "function";
    tool["function"] = std::move(function);
    return tool;
}

void FunctionRegistry::registerFunction(FunctionDefinition definition) {
    // Names are compared exactly. Overwriting the found entry keeps its position: registering A, B
    // and then A again leaves the order A, B with the new A.
    const auto it = std::find_if(definitions_.begin(), definitions_.end(),
                                 [&](const FunctionDefinition& d) { return d.name == definition.name; });
    if (it != definitions_.end()) {
        *it = std::move(definition);
    } else {
        definitions_.push_back(std::move(definition));
    }
}

void FunctionRegistry::registerAll(std::vector<FunctionDefinition> definitions) {
    // Goes through registerFunction one by one, so a name repeated within the batch ends up with
    // its last definition.
    for (auto& d : definitions) registerFunction(std::move(d));
}

ordered_json FunctionRegistry::toolsJson() const {
    ordered_json tools = ordered_json::array();
    for (const auto& d : definitions_) tools.push_back(d.toToolJson());
    return tools;
}

std::vector<QString> FunctionRegistry::names() const {
    std::vector<QString> out;
    for (const auto& d : definitions_) out.push_back(d.name);
    return out;
}

bool FunctionRegistry::contains(const QString& name) const {
    return std::any_of(definitions_.begin(), definitions_.end(),
                       [&](const auto& d) { return d.name == name; });
}

ToolResult ToolResult::of(ordered_json object) {
    // Compact output (-1) with non-ASCII characters left as they are (false). Without the replace
    // handler, dump() throws on invalid UTF-8. The text is made before the object is moved from
    // below.
    QString text =
        QString::fromStdString(object.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
    return ToolResult{std::move(object), std::move(text)};
}

ToolResult ToolResult::error(const QString& message) {
    // The text is encoded as a JSON string, so a quote or backslash in a failure message can never
    // break the object the model receives.
    ordered_json object = ordered_json::object();
    object["error"] = message.toStdString();
    const std::string encoded = object["error"].dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    QString text = QStringLiteral("{\"error\": ") + QString::fromStdString(encoded) + QLatin1Char('}');
    return ToolResult{std::move(object), std::move(text)};
}

QCoro::Task<ToolResult> FunctionRegistry::execute(QString name, ordered_json arguments) const {
    const auto it = std::find_if(definitions_.begin(), definitions_.end(),
                                 [&](const FunctionDefinition& d) { return d.name == name; });
    if (it == definitions_.end()) co_return ToolResult::error(QStringLiteral("未知工具: ") + name);
    // The handler is copied: the registry may be refilled while the call is suspended.
    const ToolHandler handler = it->handler;
    QString failure;
    try {
        auto running = handler(std::move(arguments));
        // While this is suspended only the coroutine's own copies are in use, and nothing after it
        // touches the registry.
        ToolResult result = co_await std::move(running);
        co_return result;
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    log::line(QStringLiteral("FunctionRegistry: %1 failed: %2").arg(name, failure));
    co_return ToolResult::error(failure);
}

}  // namespace tidelo
