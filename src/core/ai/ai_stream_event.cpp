/*
 * Turns a stream event into one line of text by visiting the variant; a new alternative needs its
 * own overload here before this compiles.
 */
#include "ai/ai_stream_event.h"

namespace tidelo {

QString describeEvent(const AiStreamEvent& event) {
    struct Describe {
        QString operator()(const AiTextDelta& e) const { return QStringLiteral("text \"%1\"").arg(e.content); }
        QString operator()(const AiToolCallDelta& e) const {
            // The three values are substituted in one pass, so a %3 inside a tool name stays as it
            // is.
            return QStringLiteral("tool %1#%2 %3")
                .arg(e.toolCall.name, e.toolCall.id, QString::fromStdString(e.toolCall.arguments.dump()));
        }
        QString operator()(const AiDone& e) const {
            return e.finishReason ? QStringLiteral("done ") + *e.finishReason : QStringLiteral("done");
        }
        QString operator()(const AiError& e) const { return QStringLiteral("error ") + e.message; }
    };
    return std::visit(Describe{}, event);
}

}  // namespace tidelo
