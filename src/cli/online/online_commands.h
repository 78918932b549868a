#pragma once

#include "cli/cli.h"
#include "online_part.h"

namespace tidelo {

// What the command line's online module holds: the core's online part and the bodies of the
// commands that use it (their names, usage and help stay in the program, so --help, the
// completion scripts and the manual page load none of it). The program finds it beside itself.
struct OnlineModule {
    using Body = QCoro::Task<int> (*)(CliContext&);
    OnlinePartFactory createPart;
    Body weather;
    Body plan;
    Body chat;
    Body aiKey;
    Body contacts;
    Body care;
    Body challenges;
    Body login;
    Body sync;
};

// The bodies, each in its command's file.
QCoro::Task<int> runWeatherCommand(CliContext& ctx);
QCoro::Task<int> runPlanCommand(CliContext& ctx);
QCoro::Task<int> runChatCommand(CliContext& ctx);
QCoro::Task<int> runAiKeyCommand(CliContext& ctx);
QCoro::Task<int> runContactsCommand(CliContext& ctx);
QCoro::Task<int> runCareCommand(CliContext& ctx);
QCoro::Task<int> runChallengesCommand(CliContext& ctx);
QCoro::Task<int> runLoginCommand(CliContext& ctx);
QCoro::Task<int> runSyncCommand(CliContext& ctx);

// The module's one entry point, by this name.
#define TIDELO_ONLINE_MODULE_ENTRY "tidelo_online_module"
using OnlineModuleEntry = const OnlineModule* (*)();

// The module, loaded on the first call (once); throws UserFacingError when it cannot be.
const OnlineModule& onlineModule();
// The command's body from the module: `run` of an online command.
std::function<QCoro::Task<int>(CliContext&)> onlineBody(OnlineModule::Body OnlineModule::*body);

}  // namespace tidelo
