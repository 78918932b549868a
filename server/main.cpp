/*
 * Starts the process as either a server or a one-off admin command. Options are generated from
 * ServerConfig::keys(), then merged with the configuration file and the environment into one
 * ServerOptions, which both modes use. The admin path returns its status directly, while the
 * server path enters the Qt event loop and stays there until a signal leads to quit(). Wrong
 * settings end with status 2, a server that cannot start with status 1.
 */
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>
#include <QUrl>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#include "admin.h"
#include "server_config.h"
#include "tidelo_server.h"
#include "utils/troff.h"

namespace {

using tidelo::troffText;

// The manual page, from the same options and description as --help (the build installs it).
QString manualPage(const QString& description, const QList<QCommandLineOption>& options) {
    // The fixed parts are already written as troff, with their dashes escaped by hand. Text taken
    // from the options goes through troffText() below instead, so new options need no escaping of
    // their own.
    QString page = QStringLiteral(
                       ".TH TIDELO\\-SERVER 8 \"\" \"tidelo\\-server %1\" \"System Administration\"\n"
                       // Left-aligned: a line of Chinese has no spaces to stretch.
                       ".ad l\n"
                       ".SH NAME\ntidelo\\-server \\- 润汀记的自建后端\n"
                       ".SH SYNOPSIS\n.B tidelo\\-server\n[\\fIOPTIONS\\fR] \\fB\\-\\-data\\fR \\fIDIR\\fR\n.br\n"
                       ".B tidelo\\-server\n[\\fIOPTIONS\\fR] \\fBadmin\\fR \\fICOMMAND\\fR ...\n"
                       ".SH DESCRIPTION\n")
                       .arg(QCoreApplication::applicationVersion());
    // Each line of the description becomes a paragraph of its own, since troff would otherwise
    // join neighbouring lines.
    for (const QString& line : description.split(u'\n')) page += troffText(line) + QStringLiteral("\n.PP\n");
    page += QStringLiteral(".SH OPTIONS\n");
    for (const QCommandLineOption& o : options) {
        QString name = QStringLiteral("\\-\\-") + troffText(o.names().first());
        if (!o.valueName().isEmpty()) name += QStringLiteral(" \\fI%1\\fR").arg(troffText(o.valueName()));
        QString help = troffText(o.description());
        if (!o.defaultValues().isEmpty()) help += QStringLiteral("（默认 %1）").arg(troffText(o.defaultValues().first()));
        page += QStringLiteral(".TP\n\\fB%1\\fR\n%2\n").arg(name, help);
    }
    page += QStringLiteral(
        ".TP\n\\fB\\-\\-help\\fR\n显示帮助。\n.TP\n\\fB\\-\\-version\\fR\n显示版本。\n"
        ".SH ENVIRONMENT\n.TP\n.B TIDELO_SERVER_AI_KEY\nAI 代理使用的密钥（也可放在数据目录的 ai\\-key 文件中）。\n"
        ".SH FILES\n.TP\n.I DIR/tidelo\\-server.db\nSQLite 数据库。\n"
        ".TP\n.I DIR/server\\-secret\n令牌签名密钥（首次启动时生成，仅服务器的用户可读）。\n"
        ".SH SEE ALSO\n.BR tidelo (1)\n");
    return page;
}

}  // namespace

namespace {

// SIGTERM and SIGINT are turned into a byte on a socket the event loop watches: a signal handler
// may do nothing more than write().
int signalPipe[2] = {-1, -1};

// It writes to end 0 and the notifier in main() reads from end 1. The handler is installed after
// socketpair() has filled both descriptors, so it does not run with the initial -1.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

}  // namespace

// tidelo-server [--config FILE] --data DIR [--listen 127.0.0.1:3000] [...]
// tidelo-server [same] admin accounts | remove ACCOUNT | invite [--days N] | backup FILE | restore FILE
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tidelo-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TIDELO_VERSION));
    using tidelo::server::ServerConfig;

    QCommandLineParser parser;
    const QString description = QStringLiteral(
        "润汀记的自建后端（家庭或小团体使用）：设备登录、饮水记录同步、好友短码、关怀联系人和 AI 代理。\n"
        "每个选项也可写在配置文件（--config，“键 = 值”，键名用下划线）或环境变量 TIDELO_SERVER_键名（大写）中；"
        "命令行优先于环境变量，环境变量优先于配置文件。密码和密钥（database_password、ai_key）只从配置文件、"
        "环境变量或 *_file 指定的文件读取。\n"
        "管理：tidelo-server [选项] admin accounts | remove 账号 | invite [--days N] | backup 文件 | restore 文件");
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption config(QStringLiteral("config"), QStringLiteral("配置文件（“键 = 值”）。"),
                                    QStringLiteral("FILE"));
    const QCommandLineOption days(QStringLiteral("days"), QStringLiteral("admin invite：邀请码的有效天数（默认 7）。"),
                                  QStringLiteral("N"));
    parser.addOption(config);
    parser.addOption(days);
    QList<QCommandLineOption> allOptions{config, days};
    QList<std::pair<QString, QCommandLineOption>> keyed;
    for (const ServerConfig::Key& key : ServerConfig::keys()) {
        // A secret gets no flag here, so the parser rejects it as an unknown option instead of
        // accepting it on the command line.
        if (key.secret) continue;
        QString help = QString::fromUtf8(key.help);
        if (key.defaultValue) help += QStringLiteral("（默认 %1）").arg(QString::fromUtf8(key.defaultValue));
        // The flag has dashes where the key has underscores: database_password_file becomes
        // --database-password-file. `keyed` keeps the underscore form beside the option, because
        // resolve() looks flags up by key.
        QCommandLineOption option(QString::fromLatin1(key.name).replace(u'_', u'-'), help,
                                  QString::fromLatin1(key.valueName));
        parser.addOption(option);
        allOptions.append(option);
        keyed.append({QString::fromLatin1(key.name), option});
    }
    parser.addPositionalArgument(QStringLiteral("admin"), QStringLiteral("管理命令（见上）。"), QStringLiteral("[admin …]"));
    // Handled before process(), which would end the program over this undeclared option. It also
    // comes before the settings are read, so a build can produce the page without a data folder.
    if (app.arguments().mid(1) == QStringList{QStringLiteral("--manual-page")}) {
        std::fputs(manualPage(description, allOptions).toUtf8().constData(), stdout);
        return 0;
    }
    // This call does not return for --help, --version or a wrong option: Qt prints its text and
    // exits.
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const auto usage = [&](const QString& message) {
        err << "tidelo-server: " << message << Qt::endl;
        return 2;
    };

    QMap<QString, QString> fromFile;
    if (parser.isSet(config)) {
        QFile file(parser.value(config));
        if (!file.open(QIODevice::ReadOnly)) return usage(QStringLiteral("无法读取配置文件 %1").arg(file.fileName()));
        if (const QString e = ServerConfig::parseFile(QString::fromUtf8(file.readAll()), &fromFile); !e.isEmpty())
            return usage(e);
    }
    QMap<QString, QString> flags;
    // An option that was not given must stay out of `flags`: an empty entry would override the
    // environment and the file in resolve().
    for (const auto& [key, option] : keyed)
        if (parser.isSet(option)) flags.insert(key, parser.value(option));
    tidelo::server::ServerOptions options;
    if (const QString e = ServerConfig::resolve(fromFile, QProcessEnvironment::systemEnvironment(), flags, &options);
        !e.isEmpty())
        return usage(e);
    if (flags.contains(QStringLiteral("database")) && !QUrl(flags.value(QStringLiteral("database"))).password().isEmpty())
        err << "tidelo-server: 警告：--database 中的密码对本机所有用户可见（ps），"
               "请改用 database_password_file 或环境变量 TIDELO_SERVER_DATABASE_PASSWORD"
            << Qt::endl;

    const QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty()) {
        if (positional.first() != QLatin1String("admin")) return usage(QStringLiteral("未知命令 %1").arg(positional.first()));
        QStringList args = positional.mid(1);
        // The parser has already taken --days out of the positional arguments, wherever it stood,
        // so it is put back in the form runAdmin() reads. "admin invite --days 30" arrives there
        // as invite, --days, 30.
        if (parser.isSet(days)) args << QStringLiteral("--days") << parser.value(days);
        return tidelo::server::runAdmin(options, args, out, err);
    }

    // The server lives on main()'s stack until exec() has returned, which is what lets the signal
    // lambda below hold it by reference.
    tidelo::server::Server server(options);
    if (const QString error = server.start(); !error.isEmpty()) {
        err << "tidelo-server: " << error << Qt::endl;
        return 1;
    }

    // A stop by the service manager (SIGTERM) or Ctrl+C: no new connections, the requests in
    // flight finish (bounded), the database is closed, and the process ends with status 0.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        // The application object owns the notifier and deletes it. Reading end 1 in the event loop
        // moves the stop out of the signal handler, where Qt calls are not allowed.
        auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&server, notifier] {
            char byte = 0;
            [[maybe_unused]] const ssize_t got = ::read(signalPipe[1], &byte, 1);
            // Disabled after the first byte, so stop() is called once: a second Ctrl+C during the
            // shutdown leaves its byte unread and does not start another stop.
            notifier->setEnabled(false);
            server.stop([] { QCoreApplication::quit(); });
        });
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART lets many interrupted system calls resume by themselves, so a signal does not
        // surface as an EINTR failure in code unrelated to stopping.
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }
    return QCoreApplication::exec();
}
