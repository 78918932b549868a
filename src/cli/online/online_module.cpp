// The command line's online module (see OnlineModule): built as a shared module loaded by
// tidelo-cli on first use; its references to the core's local part resolve to the program's own
// copy, which the program exports.

#include "cli/online/online_commands.h"

namespace tidelo {

std::unique_ptr<OnlinePart> createOnlinePart(AppCore& core, const AppCoreOptions& options);

}  // namespace tidelo

extern "C" __attribute__((visibility("default"))) const tidelo::OnlineModule* tidelo_online_module() {
    using namespace tidelo;
    static const OnlineModule module{
        .createPart = &createOnlinePart,
        .weather = &runWeatherCommand,
        .plan = &runPlanCommand,
        .chat = &runChatCommand,
        .aiKey = &runAiKeyCommand,
        .contacts = &runContactsCommand,
        .care = &runCareCommand,
        .challenges = &runChallengesCommand,
        .login = &runLoginCommand,
        .sync = &runSyncCommand,
    };
    return &module;
}
