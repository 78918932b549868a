// The commands whose bodies are in the online module: their descriptions (for the help, the
// completion scripts and the manual page, which load nothing), and the module's loading.

#include "cli/online/online_commands.h"

#include <QCoreApplication>
#include <QFile>

#include "tidelo_install_layout.h"
#include "utils/errors.h"

#if defined(TIDELO_ONLINE_MODULE)
#include <dlfcn.h>
#else
// Describes the online commands and connects them to the module that holds their bodies. The
// module is either a shared library opened at run time or, without TIDELO_ONLINE_MODULE, code
// linked in and reached through this function. Building a description loads nothing: the load
// happens when a command body is called or the registered part loader runs. Both routes go through
// tryOnlineModule, which keeps the first result. They differ in reporting a failure: a command
// throws UserFacingError, while the part loader returns null and passes the reason back.
extern "C" const tidelo::OnlineModule* tidelo_online_module();
#endif

namespace tidelo {

namespace {

// Returns the module's table, or null with the reason in *error when the library or its entry
// point can't be found. The handle is not closed, even though it is dropped here, because the
// table and the functions it points to must stay mapped while commands run.
const OnlineModule* loadOnlineModule(QString* error) {
#if defined(TIDELO_ONLINE_MODULE)
    // Beside the program itself (the build folder, or libexec/tidelo once installed), by its full
    // path: no search path, so nothing another user can write to is ever loaded.
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/" TIDELO_ONLINE_MODULE);
    // RTLD_NOW resolves the library's functions at once, so a missing one fails here with a
    // message instead of in the middle of a command. RTLD_LOCAL keeps its symbols from being used
    // to resolve libraries loaded later.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    // dlerror has to be read before another dl call, which could replace or clear its message.
    if (!handle) {
        *error = QString::fromLocal8Bit(dlerror());
        return nullptr;
    }
    // dlsym returns an untyped address, so nothing checks this cast: the exported function must
    // really have the OnlineModuleEntry signature.
    const auto entry = reinterpret_cast<OnlineModuleEntry>(dlsym(handle, TIDELO_ONLINE_MODULE_ENTRY));
    if (!entry) {
        *error = QString::fromLocal8Bit(dlerror());
        return nullptr;
    }
    return entry();
#else
    Q_UNUSED(error);
    return tidelo_online_module();
#endif
}

// The body is named by a pointer to member, which can be formed without having the table. This
// sets run and online itself, so the descriptions below leave the fourth position, run, as empty
// braces.
CliCommand onlineCommand(OnlineModule::Body OnlineModule::*body, CliCommand command) {
    command.run = onlineBody(body);
    command.online = true;
    return command;
}

}  // namespace

// Loaded once: a module that could not be loaded is not tried again.
const OnlineModule* tryOnlineModule(QString* error) {
    // Must be declared before module, whose initializer writes to it. Being static, it also lets
    // later calls return the reason of the one failed attempt.
    static QString failure;
    static const OnlineModule* const module = loadOnlineModule(&failure);
    if (!module) *error = failure;
    return module;
}

// For callers that can't go on without the module. The reference stays valid because the table is
// never unloaded.
const OnlineModule& onlineModule() {
    QString error;
    if (const OnlineModule* module = tryOnlineModule(&error)) return *module;
    throw UserFacingError(QStringLiteral("无法加载联网组件：%1").arg(error));
}

// The returned function captures which body to run and looks it up in the table when called. It is
// not a coroutine itself, so a load failure is thrown by the call, before there is a task to
// await.
std::function<QCoro::Task<int>(CliContext&)> onlineBody(OnlineModule::Body OnlineModule::*body) {
    return [body](CliContext& ctx) { return (onlineModule().*body)(ctx); };
}

// Registers the loader without running it. A null factory means the module did not load, and the
// reason is then in *error.
void useOnlineModule() {
    setOnlinePartLoader([](QString* error) -> OnlinePartFactory {
        const OnlineModule* module = tryOnlineModule(error);
        return module ? module->createPart : nullptr;
    });
}

// The trailing flags are left out and keep their default values; the descriptions below that need
// them spell them out.
CliCommand weatherCommand() {
    return onlineCommand(&OnlineModule::weather,
                         {
                             QStringLiteral("weather"),
                             QStringLiteral("weather [--city NAME] [--json]"),
                             QStringLiteral("显示当前位置（或指定城市）的天气和按天气调整的建议饮水量"),
                             {},
                         });
}

// Adjacent literals are joined into one string, so each piece carries its own separating space, as
// "[--city " does before "NAME] ".
CliCommand planCommand() {
    return onlineCommand(
        &OnlineModule::plan,
        {
            QStringLiteral("plan"),
            QStringLiteral("plan [--json] | plan generate [--activity 久坐|步行|中等运动|高强度运动] [--city "
                           "NAME] [--note TEXT] "
                           "[--wake H:mm] | plan tick H:mm | plan untick H:mm | plan reminders | plan adopt "
                           "| plan reset"),
            QStringLiteral("今日饮水计划：查看、用 AI 生成、打勾/取消、设为提醒、采纳总量为每日目标、丢弃"),
            {},
            true,
            true,
        });
}

CliCommand chatCommand() {
    return onlineCommand(&OnlineModule::chat,
                         {
                             QStringLiteral("chat"),
                             QStringLiteral("chat TEXT | --history | --clear | --summarize"),
                             QStringLiteral("向 AI 助手阿汀发送一条消息（回答实时输出）；--history "
                                            "显示对话，--clear 清空，--summarize 生成摘要"),
                             {},
                             true,
                             true,
                         });
}

// The usage names standard input as the source of the key; typed as an argument, it would end up
// in the shell history and the process list.
CliCommand aiKeyCommand() {
    return onlineCommand(
        &OnlineModule::aiKey,
        {
            QStringLiteral("ai-key"),
            QStringLiteral("ai-key [--file | --clear | --status]  (Key 从标准输入读取)"),
            QStringLiteral(
                "把 DeepSeek API Key 存入系统钥匙串（--file：存入数据目录中只有你能读取的文件 ai-key；"
                "也可设环境变量 TIDELO_AI_KEY）；--clear 删除，--status 显示是否已配置及来源"),
            {},
        });
}

// The fields are filled by position, so the first flag has to be written as false to reach the
// second one.
CliCommand contactsCommand() {
    return onlineCommand(
        &OnlineModule::contacts,
        {
            QStringLiteral("contacts"),
            QStringLiteral(
                "contacts [--json] | contacts add CODE [--name TEXT] [--family] | contacts remove ID | "
                "contacts code [--rotate]"),
            QStringLiteral("列出关怀的人（头像、称呼、今日状态、进度、编号，以制表符分隔；--json 输出数组）；"
                           "add：按好友短码添加（默认朋友，--family "
                           "为家人）；remove：删除联系人（双方都不再看到对方的记录）；code：显示我的好友短码"
                           "，--rotate 换一个新的"),
            {},
            false,
            true,
        });
}

CliCommand careCommand() {
    return onlineCommand(&OnlineModule::care,
                         {
                             QStringLiteral("care"),
                             QStringLiteral("care MESSAGE --to NAME..."),
                             QStringLiteral("给关怀的人发送喝水提醒（按称呼或编号，可列多个），本机记录并弹出"
                                            "通知；连着自建服务器时对方的应用也会收到"),
                             {},
                             true,
                             true,
                         });
}

CliCommand challengesCommand() {
    return onlineCommand(
        &OnlineModule::challenges,
        {
            QStringLiteral("challenges"),
            QStringLiteral("challenges [join ID] [--json]"),
            QStringLiteral(
                "列出多喝水挑战（图标与名称、编号、状态、进度、规则，以制表符分隔）；join：参与一个挑战"),
            {},
            true,
            true,
        });
}

CliCommand loginCommand() {
    return onlineCommand(
        &OnlineModule::login,
        {
            QStringLiteral("login"),
            QStringLiteral("login [--invite CODE]"),
            QStringLiteral("以本设备登录后端，显示是否已登录及设备 "
                           "ID（不显示令牌）；--invite：自建服务器需要邀请码时随首次登录发送"),
            {},
            false,
            true,
        });
}

// The options named here must be kept in step with those runSync takes from its arguments; nothing
// ties the two together.
CliCommand syncCommand() {
    return onlineCommand(&OnlineModule::sync,
                         {
                             QStringLiteral("sync"),
                             QStringLiteral("sync [--retry-failed] [--json]"),
                             QStringLiteral("上传待同步的饮水记录并拉取本月记录，显示同步结果与队列数量；--"
                                            "retry-failed 把上传失败的记录放回队列重新上传"),
                             {},
                             true,
                             true,
                         });
}

}  // namespace tidelo
