// The assistant's tool calls: the arguments text the model streamed (ToolCall::parseArguments) or
// a whole call object (ToolCall::fromJson, as a stored conversation holds it), run through the
// chat's own tool registry over a real core: recording drinks, changing the goal, saving notes,
// setting reminders (with the model's time text), reading progress, profile and weather.
//
// Input: one byte choosing the tool (or a name no tool has), one choosing the form of the call,
// then the text.

#include "ai/ai_service.h"
#include "features/chat/providers/chat_provider.h"
#include "features/chat/providers/tool_handlers.h"
#include "fuzz_support.h"
#include "models/tool_call.h"

using namespace tidelo;
using nlohmann::ordered_json;

namespace {

struct ToolsCore {
    ToolsCore() {
        AiConfig config = AiConfig::direct(QStringLiteral("http://127.0.0.1:1"), QStringLiteral("sk-fuzz"));
        AppCore& core = *scratch.core;
        chat = std::make_unique<ChatProvider>(
            std::make_unique<AiService>(config, core.network(), core.backendApi()),
            ChatProvider::servicesOf(core));
        tidelo::fuzz::run(core.user().loadProfile());
        names = chat->functionRegistry().names();
        names.push_back(QStringLiteral("no_such_tool"));
    }

    tidelo::fuzz::ScratchCore scratch;
    std::unique_ptr<ChatProvider> chat;
    std::vector<QString> names;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tidelo::fuzz::ensureApp();
    static std::unique_ptr<ToolsCore> tools;
    static int uses = 0;
    // A fresh store now and then: every call records something.
    if (!tools || ++uses % 256 == 0) {
        tools.reset();
        tools = std::make_unique<ToolsCore>();
    }

    tidelo::fuzz::Input input(data, size);
    QString name = tools->names[input.byte() % tools->names.size()];
    const uint8_t form = input.byte();
    const QByteArray text = input.rest();

    ordered_json arguments;
    if (form % 2 == 0) {
        arguments = ToolCall::parseArguments(text.toStdString());
    } else {
        // A whole call: {"id", "type", "function": {"name", "arguments"}}; its own name counts
        // when it has one.
        const ordered_json json =
            ordered_json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
        if (json.is_discarded()) return 0;
        try {
            const ToolCall call = ToolCall::fromJson(json);
            (void)call.toJson().dump();
            if (!call.name.isEmpty()) name = call.name;
            arguments = call.arguments;
        } catch (const ordered_json::exception&) {
            return 0;  // the readers of a stored call skip it
        }
    }
    if (!arguments.is_object()) throw std::logic_error("tool arguments are not an object");

    const tidelo::ToolResult result =
        tidelo::fuzz::run(tools->chat->functionRegistry().execute(name, arguments));
    // Whatever happened, the model gets one JSON object back, the one the app reads.
    const auto reply = ordered_json::parse(result.text.toStdString(), nullptr, false);
    if (!reply.is_object()) throw std::logic_error("a tool answered with something other than an object");
    if (reply != result.json) throw std::logic_error("a tool's text and object differ");

    // The model's time text on its own, as set_reminder reads it.
    const QTimeZone zone = tools->scratch.clock->timeZone();
    if (const auto when = tidelo::tools::parseModelDateTime(QString::fromUtf8(text), zone)) {
        for (const char* repeat : {"none", "daily", "weekly"})
            (void)tidelo::tools::firstReminderTime(*when, QString::fromLatin1(repeat),
                                                   tools->scratch.clock->now());
    }
    return 0;
}
