// `tidelo sync`: the debug screen's manual sync (queue upload, monthly pull, reload) and its result.

#include "app_core.h"
#include "cli/cli.h"
#include "features/debug/services/debug_service.h"
#include "utils/errors.h"

namespace tidelo {

namespace {

QCoro::Task<int> runSync(CliContext& ctx) {
    cliargs::expectNoMore(ctx.args);
    // The start-up already began a sync in the background; let it finish so the manual run does
    // not just meet it and report "inProgress".
    co_await ctx.core.tasks().whenIdle();
    const std::optional<SyncResult> atStartUp = ctx.core.drinkSync().lastQueueResult();
    if (atStartUp && *atStartUp != SyncResult::noPending && *atStartUp != SyncResult::skipped)
        ctx.out << QStringLiteral("启动时同步: %1\n").arg(syncResultName(*atStartUp));
    const TestResult r = co_await ctx.core.debug().triggerManualSync(ctx.core.user());
    if (r.status == TestStatus::failure)
        throw UserFacingError(r.message + QStringLiteral("：") + r.detail.value_or(QString()));
    ctx.out << r.message << "\n" << r.detail.value_or(QString()) << "\n";
    if (!ctx.core.backendApi().isSignedIn()) ctx.out << QStringLiteral("未登录后端：饮水记录只保存在本机\n");
    co_return 0;
}

const bool registered = registerCliCommand({
    QStringLiteral("sync"),
    QStringLiteral("sync"),
    QStringLiteral("上传待同步的饮水记录并拉取本月记录，显示同步结果与队列数量"),
    runSync,
    true,
});

}  // namespace

}  // namespace tidelo
