// `tidelo login`: signs the install in with the backend (device sign-in or a check of the stored
// session) and shows the outcome and the device id. Tokens are never printed.

#include "app_core.h"
#include "cli/cli.h"
#include "cli/online/online_commands.h"
#include "utils/backend_api_error_message.h"
#include "utils/errors.h"

namespace tidelo {

namespace {

QCoro::Task<int> runLogin(CliContext& ctx) {
    CliArgs args = ctx.args;
    const std::optional<QString> invite = cliargs::takeOption(args, QStringLiteral("--invite"));
    cliargs::expectNoMore(args);
    BackendApiService& api = ctx.core.backendApi();
    // An own server that makes accounts by invitation only takes it with the first sign-in.
    if (invite) api.setInviteCode(*invite);
    std::exception_ptr failure;
    try {
        co_await api.ensureAuthenticated();
    } catch (...) {
        failure = std::current_exception();
    }
    ctx.out << QStringLiteral("后端: %1\n").arg(api.baseUrl().toString());
    if (failure) {
        ctx.err << QStringLiteral("tidelo: 登录失败：%1（%2）\n")
                       .arg(backendApiErrorMessage(failure), describeException(failure));
        if (api.signUpRefusal() == QLatin1String("INVITE_REQUIRED"))
            ctx.err << QStringLiteral("此服务器需要邀请码：tidelo login --invite 邀请码\n");
    }
    ctx.out << (api.isSignedIn() ? (failure ? QStringLiteral("已登录（后端不可用，沿用已保存的会话）\n")
                                            : QStringLiteral("已登录\n"))
                                 : QStringLiteral("未登录\n"));
    ctx.out << QStringLiteral("设备 ID: %1\n").arg(api.deviceId().value_or(QStringLiteral("（无）")));
    co_return failure ? 1 : 0;
}

}  // namespace

QCoro::Task<int> runLoginCommand(CliContext& ctx) {
    return runLogin(ctx);
}

}  // namespace tidelo
