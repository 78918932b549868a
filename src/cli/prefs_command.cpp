// `tidelo prefs`: every stored preference as pretty JSON, credentials masked.

#include "app_core.h"
#include "cli/cli.h"
#include "services/debug_service.h"
#include "utils/errors.h"

namespace tidelo {

namespace {

QCoro::Task<int> runPrefs(CliContext& ctx) {
    cliargs::expectNoMore(ctx.args);
    const TestResult r = ctx.core.debug().dumpAllPrefs();
    if (r.status == TestStatus::failure) throw UserFacingError(r.message + QStringLiteral("：") + r.detail.value_or(QString()));
    ctx.out << r.detail.value_or(QString()) << "\n";
    co_return 0;
}

}  // namespace

CliCommand prefsCommand() {
    return {
        QStringLiteral("prefs"),
        QStringLiteral("prefs"),
        QStringLiteral("以 JSON 列出全部设置项（凭据不显示）"),
        runPrefs,
    };
}

}  // namespace tidelo
