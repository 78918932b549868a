// `tidelo prefs`: every stored preference as pretty JSON, credentials masked.

#include "app_core.h"
#include "cli/cli.h"
#include "state/state_dump.h"
#include "utils/errors.h"

namespace tidelo {

namespace {

// Prints the store as preferencesJson renders it, after refusing extra arguments; the text is
// complete before anything is written, so a failure gives a UserFacingError with its cause and no
// partial JSON.
QCoro::Task<int> runPrefs(CliContext& ctx) {
    cliargs::expectNoMore(ctx.args);
    QString all;
    try {
        all = preferencesJson(ctx.core.prefs());
    } catch (...) {
        throw UserFacingError(QStringLiteral("导出失败：") + describeException(std::current_exception()));
    }
    ctx.out << all << "\n";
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
