#include "cli/cli.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <optional>

#include "app_core.h"
#include "storage/database.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

namespace {

QString usageText() {
    QString text = QStringLiteral(
        "用法: tidelo [--data-dir DIR] [命令 参数...]\n"
        "不带命令时打开润汀记桌面应用。\n\n命令:\n");
    for (const auto& c : cliCommands()) text += QStringLiteral("  %1\n      %2\n").arg(c.usage, c.summary);
    text += QStringLiteral(
        "\n选项:\n"
        "  --data-dir DIR   数据目录（也可用环境变量 TIDELO_DATA_DIR）\n"
        "  --self-test      离屏启动桌面应用，显示首屏后打印用时并退出\n"
        "  --background     启动桌面应用但不打开窗口（在后台提醒，开机自动启动时使用）\n"
        "  --help           显示本帮助\n"
        "  --version        显示版本\n");
    return text;
}

QCoro::Task<int> dispatch(const CliCommand& command, QString dataDir, QStringList args) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    int status = 0;
    try {
        // A one-shot command does its local part first and waits for the network only briefly: a
        // backend that does not answer costs a few seconds, and an unsent drink waits in the queue.
        AppCore core(AppCoreOptions{.dataDir = dataDir,
                                    .weatherOnProfileLoad = false,
                                    .syncOnProfileLoad = false,
                                    .drinkUploadWait = std::chrono::seconds(3),
                                    .retryDrinkUploads = false,
                                    .backendConnectTimeout = std::chrono::seconds(3),
                                    .backendReceiveTimeout = std::chrono::seconds(4)});
        CliContext context{core, std::move(args), out, err};
        try {
            // The app's start-up without the window and without scheduling reminders.
            AppCore::StartUpOptions startUp;
            startUp.scheduleReminders = false;
            startUp.authenticate = command.signIn;
            co_await core.startUp(startUp);
            if (command.needsState && !core.initError().isEmpty())
                throw UserFacingError(QStringLiteral("无法读取已保存的数据：%1").arg(core.initError()));
            status = co_await command.run(context);
        } catch (const UsageError& e) {
            err << "tidelo: " << QString::fromUtf8(e.what()) << "\n用法: tidelo " << command.usage << "\n";
            status = 2;
        } catch (...) {
            err << "tidelo: " << describeException(std::current_exception()) << "\n";
            status = 1;
        }
        out.flush();
        // Writes and uploads started without waiting still finish before the process ends.
        co_await core.tasks().whenIdle();
    } catch (...) {
        err << "tidelo: " << describeException(std::current_exception()) << "\n";
        status = 1;
    }
    out.flush();
    err.flush();
    co_return status;
}

// Parameters by value: they must outlive every suspension.
QCoro::Task<void> runAndExit(const CliCommand* command, QString dataDir, QStringList args, int* status) {
    *status = co_await dispatch(*command, std::move(dataDir), std::move(args));
    QCoreApplication::exit(*status);
}

}  // namespace

const std::vector<CliCommand>& cliCommands() {
    // The day first, then the assistant and the plan, the care circle, the backend, the data
    // folder's copies, and the raw settings last.
    static const std::vector<CliCommand> commands = {
        stateCommand(),    drinkCommand(),    dayCommand(),    presetsCommand(),    remindersCommand(),
        weatherCommand(),  planCommand(),     chatCommand(),   aiKeyCommand(),      contactsCommand(),
        careCommand(),     challengesCommand(), loginCommand(), syncCommand(),      exportCommand(),
        importCommand(),   backupCommand(),   restoreCommand(), configCommand(),    prefsCommand(),
    };
    return commands;
}

namespace cliargs {

std::optional<QString> takeOption(QStringList& args, const QString& name) {
    const int i = args.indexOf(name);
    if (i < 0) return std::nullopt;
    if (i + 1 >= args.size()) throw UsageError(QStringLiteral("%1 需要一个值").arg(name));
    const QString value = args.at(i + 1);
    args.remove(i, 2);
    return value;
}

bool takeFlag(QStringList& args, const QString& name) { return args.removeAll(name) > 0; }

int parseInt(const QString& text, const QString& what) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok) throw UsageError(QStringLiteral("%1 必须是整数：%2").arg(what, text));
    return value;
}

void expectNoMore(const QStringList& args) {
    if (!args.isEmpty()) throw UsageError(QStringLiteral("多余的参数：%1").arg(args.join(u' ')));
}

}  // namespace cliargs

QString tsvField(QString text) {
    text.replace(u'\t', u' ');
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text;
}

int runCli(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    // The program's own options stand before the command; everything from the command on is the
    // command's (its options are its own business).
    QCommandLineParser parser;
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption dataDirOption(QStringLiteral("data-dir"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption versionOption(QStringLiteral("version"));
    parser.addOptions({dataDirOption, helpOption, versionOption});
    if (!parser.parse(app.arguments())) {
        const QStringList unknown = parser.unknownOptionNames();
        // --data-dir is the only option with a value: any other failure is its missing value.
        QString problem = QStringLiteral("--data-dir 需要一个值");
        if (!unknown.isEmpty()) {
            const QString& name = unknown.first();
            problem = QStringLiteral("未知选项：%1%2").arg(name.size() > 1 ? QStringLiteral("--") : QStringLiteral("-"), name);
        }
        err << "tidelo: " << problem << "\n" << usageText();
        return 2;
    }
    QStringList args = parser.positionalArguments();
    if (parser.isSet(versionOption) && !parser.isSet(helpOption)) {
        out << "tidelo " << QCoreApplication::applicationVersion() << "\n";
        return 0;
    }
    if (parser.isSet(helpOption) || args.isEmpty()) {
        out << usageText();
        return 0;
    }
    const std::optional<QString> dataDir =
        parser.isSet(dataDirOption) ? std::optional<QString>(parser.value(dataDirOption)) : std::nullopt;
    const QString name = args.takeFirst();
    const auto& commands = cliCommands();
    const auto it = std::find_if(commands.begin(), commands.end(), [&](const auto& c) { return c.name == name; });
    if (it == commands.end()) {
        err << "tidelo: 未知命令：" << name << "\n" << usageText();
        return 2;
    }
    if (args.contains(QLatin1String("--help"))) {
        out << "用法: tidelo " << it->usage << "\n" << it->summary << "\n";
        return 0;
    }

    int status = 0;
    QTimer::singleShot(0, &app, [&] { runAndExit(&*it, dataDir.value_or(QString()), args, &status); });
    app.exec();
    return status;
}

}  // namespace tidelo
