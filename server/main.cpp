/*
 * Turns the command line into a ServerOptions, starts a Server with it and hands control to Qt's
 * event loop. Options are read and checked in turn, and the first bad value ends the program with
 * a message on stderr and exit code 2, before a server object exists. An error text from start()
 * ends it with code 1; otherwise the loop's own result is the exit code.
 */
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "tidelo_server.h"

// tidelo-server --data DIR [--listen 127.0.0.1:3000] [--database postgresql://…] [--ai-upstream URL]
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tidelo-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TIDELO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "润汀记的自建后端（家庭或小团体使用）：设备登录、饮水记录同步、好友短码、关怀联系人和 AI 代理。\n"
        "AI 密钥取自环境变量 TIDELO_SERVER_AI_KEY，或数据目录中的 ai-key 文件。"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("数据目录（SQLite 数据库、令牌签名密钥）。"),
                                  QStringLiteral("DIR"));
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("监听的地址和端口。"),
                                    QStringLiteral("HOST:PORT"), QStringLiteral("127.0.0.1:3000"));
    const QCommandLineOption database(QStringLiteral("database"),
                                      QStringLiteral("改用 PostgreSQL：postgresql://用户:密码@主机:端口/数据库"),
                                      QStringLiteral("URL"));
    const QCommandLineOption upstream(QStringLiteral("ai-upstream"),
                                      QStringLiteral("AI 代理转发到的 OpenAI 兼容接口地址（调用 URL/chat/completions）。"),
                                      QStringLiteral("URL"));
    const QCommandLineOption model(QStringLiteral("ai-model"),
                                   QStringLiteral("应用未指定模型时使用的模型。"),
                                   QStringLiteral("NAME"), QStringLiteral("deepseek-chat"));
    const QCommandLineOption accessTtl(QStringLiteral("access-token-seconds"),
                                       QStringLiteral("访问令牌的有效期（秒）。"), QStringLiteral("N"),
                                       QStringLiteral("3600"));
    const QCommandLineOption rate(QStringLiteral("requests-per-minute"),
                                  QStringLiteral("每台设备每分钟最多的请求数。"), QStringLiteral("N"),
                                  QStringLiteral("120"));
    parser.addOptions({data, listen, database, upstream, model, accessTtl, rate});
    // For --help, --version or an unknown option this call ends the process itself, so the checks
    // below see a well-formed command line.
    parser.process(app);

    const auto usage = [](const QString& message) {
        std::fprintf(stderr, "tidelo-server: %s\n", qPrintable(message));
        return 2;
    };
    if (!parser.isSet(data)) return usage(QStringLiteral("缺少数据目录：--data DIR"));

    tidelo::server::ServerOptions options;
    options.dataDir = parser.value(data);
    options.databaseUrl = parser.value(database);
    const QString address = parser.value(listen);
    // The last colon splits host from port, so an IPv6 host may hold colons of its own: [::1]:3000
    // splits at index 5 into [::1] and 3000.
    const qsizetype colon = address.lastIndexOf(u':');
    bool portOk = false;
    // A missing colon (-1) or an empty host (0) leaves portOk false and is refused. The number is
    // read as a wider uint, so 70000 is caught by the range check instead of wrapping to 4464 in
    // the quint16 conversion.
    const uint port = colon > 0 ? address.mid(colon + 1).toUInt(&portOk) : 0;
    if (!portOk || port > 65535) return usage(QStringLiteral("--listen 需要“地址:端口”，例如 127.0.0.1:3000"));
    options.listenHost = address.left(colon);
    // The brackets only mark where an IPv6 address ends: [::1] is passed on as ::1.
    if (options.listenHost.startsWith(u'[') && options.listenHost.endsWith(u']'))
        options.listenHost = options.listenHost.mid(1, options.listenHost.size() - 2);
    options.port = quint16(port);
    if (parser.isSet(upstream)) {
        options.aiUpstream = QUrl(parser.value(upstream));
        // QUrl accepts text such as host/v1 as a valid relative address, so a missing scheme is
        // tested separately.
        if (!options.aiUpstream.isValid() || options.aiUpstream.scheme().isEmpty())
            return usage(QStringLiteral("--ai-upstream 需要一个网址，例如 https://api.example.com/v1"));
    }
    options.aiModel = parser.value(model);
    bool ok = false;
    options.accessTokenSeconds = parser.value(accessTtl).toLongLong(&ok);
    // Text that is not a number, or too large for the type, clears ok; zero and negative numbers
    // parse but fail the second test.
    if (!ok || options.accessTokenSeconds < 1) return usage(QStringLiteral("--access-token-seconds 需要一个正整数"));
    options.requestsPerMinute = parser.value(rate).toInt(&ok);
    if (!ok || options.requestsPerMinute < 1) return usage(QStringLiteral("--requests-per-minute 需要一个正整数"));

    tidelo::server::Server server(options);
    if (const QString error = server.start(); !error.isEmpty()) {
        std::fprintf(stderr, "tidelo-server: %s\n", qPrintable(error));
        return 1;
    }
    return QCoreApplication::exec();
}
