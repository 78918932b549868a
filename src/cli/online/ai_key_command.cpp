// `tidelo ai-key`: stores the DeepSeek API key for the assistant's direct route, in the keychain
// or (--file, for a machine without one) in a file only the user may read. The key is read from
// standard input, never from the command line, where the process list and the shell history
// would show it.

#include <termios.h>
#include <unistd.h>

#include <QFile>

#include "ai/ai_config.h"
#include "app_core.h"
#include "cli/cli.h"
#include "cli/online/online_commands.h"
#include "storage/secure_store.h"
#include "utils/errors.h"

namespace tidelo {

namespace {

const QString kKeyName = QString::fromLatin1(AiConfig::kApiKeyName);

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

QString keyVariable() {
    return QString::fromLatin1(AiConfig::kKeyVariable);
}

void writeKeyFile(const QString& path, const QString& key) {
    QFile file(path);
    // Made the owner's alone while still empty, before the key goes in.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) || file.write(key.toUtf8() + '\n') < 0 ||
        !file.flush()) {
        throw UserFacingError(QStringLiteral("无法写入 %1：%2").arg(path, file.errorString()));
    }
}

// The environment variable comes before every stored key.
void noteVariable(CliContext& ctx, const QString& what) {
    if (!qEnvironmentVariable(AiConfig::kKeyVariable).trimmed().isEmpty())
        ctx.err << "注意：环境变量 " << keyVariable() << " 已设置，" << what << "\n";
}

QCoro::Task<int> runAiKey(CliContext& ctx) {
    const bool clear = cliargs::takeFlag(ctx.args, QStringLiteral("--clear"));
    const bool status = cliargs::takeFlag(ctx.args, QStringLiteral("--status"));
    const bool toFile = cliargs::takeFlag(ctx.args, QStringLiteral("--file"));
    if (!ctx.args.isEmpty()) {
        throw UsageError(QStringLiteral("API Key 只从标准输入读取，不接受命令行参数（会留在进程列表和 shell 历史中）"));
    }
    if (int(clear) + int(status) + int(toFile) > 1)
        throw UsageError(QStringLiteral("--clear、--status 和 --file 只能选一个"));
    SecureStore& secure = ctx.core.secureStore();
    PreferenceStore& prefs = ctx.core.prefs();
    const QString keyFile = AiConfig::keyFilePath(prefs);

    if (status) {
        const std::optional<AiConfig::ApiKey> key = co_await AiConfig::readApiKey(prefs, secure);
        if (!key) {
            ctx.out << "未配置 DeepSeek API Key\n";
            if (AiConfig::keyFileTooOpen(keyFile))
                ctx.err << "tidelo: " << keyFile << " 其他用户也能读取，因此没有使用；请执行 chmod 600 "
                        << keyFile << "\n";
            co_return 0;
        }
        ctx.out << "已配置 DeepSeek API Key：" << AiConfig::maskKey(key->value);
        if (key->from == AiConfig::ApiKey::From::environment)
            ctx.out << "（来自环境变量 " << keyVariable() << "）";
        else if (key->from == AiConfig::ApiKey::From::file)
            ctx.out << "（来自文件 " << keyFile << "）";
        ctx.out << "\n";
        co_return 0;
    }

    if (clear) {
        co_await secure.remove(kKeyName);
        // A copy an earlier installation kept in the preferences would otherwise still be used.
        prefs.remove(kKeyName);
        const bool removedFile = QFile::exists(keyFile) && QFile::remove(keyFile);
        if (QFile::exists(keyFile)) throw UserFacingError(QStringLiteral("无法删除 %1").arg(keyFile));
        // Without a keychain, a key kept in the file was the one this machine used.
        if (keychainUnavailable(secure) && !removedFile) {
            throw UserFacingError(QStringLiteral("无法访问系统钥匙串，钥匙串中的 API Key 未能删除"));
        }
        ctx.out << "已删除 DeepSeek API Key\n";
        noteVariable(ctx, QStringLiteral("AI 助手仍会使用它"));
        co_return 0;
    }

    const QString key = readKey(ctx);
    if (key.isEmpty()) throw UserFacingError(QStringLiteral("没有从标准输入读到 API Key"));
    if (!plausibleKey(key)) throw UserFacingError(QStringLiteral("API Key 不能包含空白或控制字符"));
    if (toFile) {
        writeKeyFile(keyFile, key);
        // A key in the keychain would come first; the file now holds the one to use.
        co_await secure.remove(kKeyName);
        prefs.remove(kKeyName);
        ctx.out << "已保存 DeepSeek API Key 到 " << keyFile << "（只有你能读取）：" << AiConfig::maskKey(key)
                << "\n";
        noteVariable(ctx, QStringLiteral("它优先于这里保存的 Key"));
        co_return 0;
    }
    co_await secure.write(kKeyName, key);
    if (keychainUnavailable(secure)) {
        throw UserFacingError(QStringLiteral("无法访问系统钥匙串，API Key 未保存。可以改用环境变量 %1，"
                                             "或用 tidelo ai-key --file 把它存入只有你能读取的文件 %2")
                                  .arg(keyVariable(), keyFile));
    }
    // The key now lives in the keychain only; a plain-text copy from an earlier installation goes.
    prefs.remove(kKeyName);
    ctx.out << "已保存 DeepSeek API Key：" << AiConfig::maskKey(key) << "\n";
    noteVariable(ctx, QStringLiteral("它优先于这里保存的 Key"));
    co_return 0;
}

}  // namespace

QCoro::Task<int> runAiKeyCommand(CliContext& ctx) {
    return runAiKey(ctx);
}

}  // namespace tidelo
