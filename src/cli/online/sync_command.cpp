// `tidelo sync [--retry-failed]`: the debug screen's manual sync (queue upload, monthly pull, reload) and its result.

#include "app_core.h"
#include "cli/cli.h"
#include "cli/online/online_commands.h"
#include "services/debug_service.h"
#include "utils/errors.h"
#include "utils/json.h"

namespace tidelo {

namespace {

// Runs one manual sync for the command line and reports what is left afterwards. It takes its
// flags off a copy of the arguments, puts failed records back through the queue if asked, then
// awaits the debug service's sync trigger. The retry comes first, so the sync that follows and the
// counts printed after it already reflect it. Text and JSON output read the same services. A
// failed sync leaves as an exception; every other outcome returns 0, even with records still
// waiting.
QCoro::Task<int> runSync(CliContext& ctx) {
    CliArgs args = ctx.args;
    const bool retryFailed = cliargs::takeFlag(args, QStringLiteral("--retry-failed"));
    const bool json = cliargs::takeFlag(args, QStringLiteral("--json"));
    cliargs::expectNoMore(args);
    DrinkSyncService& sync = ctx.core.drinkSync();
    nlohmann::ordered_json answer;
    if (retryFailed) {
        // Taken before the retry, which moves these records back to the queue; a later reading
        // would not tell how many were retried.
        const int failed = sync.failedCount();
        // Back into the queue even without a session: the next signed-in sync sends them.
        const SyncResult r = co_await sync.retryFailedQueue();
        // The key exists in the answer when --retry-failed was given and is left out otherwise.
        answer["retried"] = {{"count", failed}, {"result", syncResultName(r).toStdString()}};
        if (!json) ctx.out << QStringLiteral("重新上传失败记录 %1 条: %2\n").arg(failed).arg(syncResultName(r));
    }
    const TestResult r = co_await ctx.core.debug().triggerManualSync(ctx.core.user());
    // Thrown before the JSON is written, so a failed sync puts no JSON on the output.
    if (r.status == TestStatus::failure)
        throw UserFacingError(r.message + QStringLiteral("：") + r.detail.value_or(QString()));
    if (json) {
        answer["message"] = r.message.toStdString();
        answer["signedIn"] = ctx.core.backendApi().isSignedIn();
        answer["pendingCount"] = sync.pendingCount();
        answer["failedCount"] = sync.failedCount();
        ctx.out << QString::fromStdString(answer.dump(2)) << '\n';
        co_return 0;
    }
    ctx.out << r.message << "\n" << r.detail.value_or(QString()) << "\n";
    const int pending = sync.pendingCount();
    // The missing session is tested first because it explains a non-empty queue differently from a
    // backend that did not answer.
    if (!ctx.core.backendApi().isSignedIn()) {
        ctx.out << (pending > 0 ? QStringLiteral("未登录后端：%1 条饮水记录留在待同步队列中，登录后上传\n").arg(pending)
                                : QStringLiteral("未登录后端：饮水记录只保存在本机\n"));
    } else if (pending > 0) {
        ctx.out << QStringLiteral(
                       "还有 %1 "
                       "条饮水记录未能上传（后端暂时没有响应或忙），已留在待同步队列中，下次同步时再上传\n")
                       .arg(pending);
    }
    if (const int failed = sync.failedCount(); failed > 0)
        ctx.out << QStringLiteral("有 %1 条饮水记录被后端判为无效而拒绝，可用 tidelo sync --retry-failed 重新上传\n").arg(failed);
    co_return 0;
}

}  // namespace

QCoro::Task<int> runSyncCommand(CliContext& ctx) {
    return runSync(ctx);
}

}  // namespace tidelo
