// `tidelo state`: the user controller's snapshot as pretty JSON (the debug screen's inspection).

#include "app_core.h"
#include "cli/cli.h"
#include "services/debug_service.h"
#include "utils/errors.h"

namespace tidelo {

namespace {

QCoro::Task<int> runState(CliContext& ctx) {
    cliargs::expectNoMore(ctx.args);
    const TestResult r = ctx.core.debug().inspectProviderState(ctx.core.user(), /*withDescriptions=*/true);
    if (r.status == TestStatus::failure) throw UserFacingError(r.message + QStringLiteral("：") + r.detail.value_or(QString()));
    ctx.out << r.detail.value_or(QString()) << "\n";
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
