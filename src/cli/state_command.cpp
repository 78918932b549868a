// `tidelo state`: the user controller's snapshot as pretty JSON (the debug screen's inspection).

#include "app_core.h"
#include "cli/cli.h"
#include "state/state_dump.h"
#include "utils/errors.h"

namespace tidelo {

namespace {

QCoro::Task<int> runState(CliContext& ctx) {
    cliargs::expectNoMore(ctx.args);
    QString state;
    try {
        state = userStateJson(ctx.core.user(), /*withDescriptions=*/true);
    } catch (...) {
        throw UserFacingError(QStringLiteral("获取状态失败：") + describeException(std::current_exception()));
    }
    ctx.out << state << "\n";
    co_return 0;
}

}  // namespace

CliCommand stateCommand() {
    return {
        QStringLiteral("state"),
        QStringLiteral("state"),
        QStringLiteral("以 JSON 显示当前状态（资料、今日饮水、连续天数、本月记录）"),
        runState,
        true,
    };
}

}  // namespace tidelo
