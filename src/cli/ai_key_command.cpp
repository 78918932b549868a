// `tidelo ai-key`: stores the DeepSeek API key for the assistant's direct route. The key is read
// from standard input, never from the command line, where the process list and the shell history
// would show it.

#include <termios.h>
#include <unistd.h>

#include <QFile>

#include "ai/ai_config.h"
#include "app_core.h"
#include "cli/cli.h"
#include "storage/secure_store.h"
#include "utils/errors.h"

namespace tidelo {

namespace {

const QString kKeyName = QStringLiteral("deepseek_api_key");

// Turns terminal echo off while the key is typed (only when standard input is a terminal).
class HiddenInput {
public:
    HiddenInput() {
        if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        active_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~HiddenInput() {
        if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

QString readKey(CliContext& ctx) {
    const bool interactive = ::isatty(STDIN_FILENO);
    if (interactive) {
        ctx.err << "请输入 DeepSeek API Key（输入内容不显示），回车结束：";
        ctx.err.flush();
    }
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) throw UserFacingError(QStringLiteral("无法读取标准输入"));
    QByteArray line;
    {
        HiddenInput hidden;
        line = input.readLine();
    }
    if (interactive) ctx.err << "\n";
    return QString::fromUtf8(line).trimmed();
}

// A key goes into an HTTP header as it is: blanks or control characters inside would break the
// request (and usually mean something else was pasted).
bool plausibleKey(const QString& key) {
    return std::none_of(key.begin(), key.end(), [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; });
}

bool keychainUnavailable(SecureStore& secure) {
    const auto* keychain = dynamic_cast<const KeychainSecureStore*>(&secure);
    return keychain && keychain->usingMemoryFallback();
}

QCoro::Task<int> runAiKey(CliContext& ctx) {
    const bool clear = cliargs::takeFlag(ctx.args, QStringLiteral("--clear"));
    const bool status = cliargs::takeFlag(ctx.args, QStringLiteral("--status"));
    if (!ctx.args.isEmpty()) {
        throw UsageError(QStringLiteral("API Key 只从标准输入读取，不接受命令行参数（会留在进程列表和 shell 历史中）"));
    }
    if (clear && status) throw UsageError(QStringLiteral("--clear 和 --status 不能同时使用"));
    SecureStore& secure = ctx.core.secureStore();
    PreferenceStore& prefs = ctx.core.prefs();

    if (status) {
        const QString key = (co_await readCredential(secure, prefs, kKeyName)).value_or(QString()).trimmed();
        if (key.isEmpty()) {
            ctx.out << "未配置 DeepSeek API Key\n";
        } else {
            ctx.out << "已配置 DeepSeek API Key：" << AiConfig::maskKey(key) << "\n";
        }
        co_return 0;
    }

    if (clear) {
        co_await secure.remove(kKeyName);
        // A copy an earlier installation kept in the preferences would otherwise still be used.
        prefs.remove(kKeyName);
        if (keychainUnavailable(secure)) {
            throw UserFacingError(QStringLiteral("无法访问系统钥匙串，钥匙串中的 API Key 未能删除"));
        }
        ctx.out << "已删除 DeepSeek API Key\n";
        co_return 0;
    }

    const QString key = readKey(ctx);
    if (key.isEmpty()) throw UserFacingError(QStringLiteral("没有从标准输入读到 API Key"));
    if (!plausibleKey(key)) throw UserFacingError(QStringLiteral("API Key 不能包含空白或控制字符"));
    co_await secure.write(kKeyName, key);
    if (keychainUnavailable(secure)) {
        throw UserFacingError(QStringLiteral("无法访问系统钥匙串，API Key 未保存"));
    }
    // The key now lives in the keychain only; a plain-text copy from an earlier installation goes.
    prefs.remove(kKeyName);
    ctx.out << "已保存 DeepSeek API Key：" << AiConfig::maskKey(key) << "\n";
    co_return 0;
}

}  // namespace

CliCommand aiKeyCommand() {
    return {
        QStringLiteral("ai-key"),
        QStringLiteral("ai-key [--clear | --status]  (Key 从标准输入读取)"),
        QStringLiteral("把 DeepSeek API Key 存入系统钥匙串；--clear 删除，--status 显示是否已配置"),
        runAiKey,
    };
}

}  // namespace tidelo
