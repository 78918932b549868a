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
        "The backend of 润汀记 for a family or a group: sign-in by device, drink-log sync, friend codes, "
        "care contacts and an AI proxy.\nThe AI key is read from TIDELO_SERVER_AI_KEY or from the file "
        "ai-key in the data folder."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption data(QStringLiteral("data"), QStringLiteral("Data folder (SQLite file, signing secret)."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption listen(QStringLiteral("listen"), QStringLiteral("Address and port to listen on."),
                                    QStringLiteral("HOST:PORT"), QStringLiteral("127.0.0.1:3000"));
    const QCommandLineOption database(QStringLiteral("database"),
                                      QStringLiteral("PostgreSQL instead of SQLite: postgresql://user:pass@host:port/db"),
                                      QStringLiteral("URL"));
    const QCommandLineOption upstream(QStringLiteral("ai-upstream"),
                                      QStringLiteral("OpenAI-compatible API base the AI proxy forwards to "
                                                     "(its chat completions are at URL/chat/completions)."),
                                      QStringLiteral("URL"));
    const QCommandLineOption model(QStringLiteral("ai-model"),
                                   QStringLiteral("Model named upstream when the app names none."),
                                   QStringLiteral("NAME"), QStringLiteral("deepseek-chat"));
    const QCommandLineOption accessTtl(QStringLiteral("access-token-seconds"),
                                       QStringLiteral("Lifetime of access tokens."), QStringLiteral("N"),
                                       QStringLiteral("3600"));
    const QCommandLineOption rate(QStringLiteral("requests-per-minute"),
                                  QStringLiteral("Requests each device may make per minute."), QStringLiteral("N"),
                                  QStringLiteral("120"));
    parser.addOptions({data, listen, database, upstream, model, accessTtl, rate});
    parser.process(app);

    const auto usage = [](const QString& message) {
        std::fprintf(stderr, "tidelo-server: %s\n", qPrintable(message));
        return 2;
    };
    if (!parser.isSet(data)) return usage(QStringLiteral("--data DIR is required"));

    tidelo::server::ServerOptions options;
    options.dataDir = parser.value(data);
    options.databaseUrl = parser.value(database);
    const QString address = parser.value(listen);
    const qsizetype colon = address.lastIndexOf(u':');
    bool portOk = false;
    const uint port = colon > 0 ? address.mid(colon + 1).toUInt(&portOk) : 0;
    if (!portOk || port > 65535) return usage(QStringLiteral("--listen takes HOST:PORT, e.g. 127.0.0.1:3000"));
    options.listenHost = address.left(colon);
    if (options.listenHost.startsWith(u'[') && options.listenHost.endsWith(u']'))
        options.listenHost = options.listenHost.mid(1, options.listenHost.size() - 2);
    options.port = quint16(port);
    if (parser.isSet(upstream)) {
        options.aiUpstream = QUrl(parser.value(upstream));
        if (!options.aiUpstream.isValid() || options.aiUpstream.scheme().isEmpty())
            return usage(QStringLiteral("--ai-upstream takes a URL such as https://api.example.com/v1"));
    }
    options.aiModel = parser.value(model);
    bool ok = false;
    options.accessTokenSeconds = parser.value(accessTtl).toLongLong(&ok);
    if (!ok || options.accessTokenSeconds < 1) return usage(QStringLiteral("--access-token-seconds takes a number"));
    options.requestsPerMinute = parser.value(rate).toInt(&ok);
    if (!ok || options.requestsPerMinute < 1) return usage(QStringLiteral("--requests-per-minute takes a number"));

    tidelo::server::Server server(options);
    if (const QString error = server.start(); !error.isEmpty()) {
        std::fprintf(stderr, "tidelo-server: %s\n", qPrintable(error));
        return 1;
    }
    return QCoreApplication::exec();
}
