// The fake backend as a program, for trying the app and the command line by hand:
//   tidelo_fake_backend --port 3900
//   TIDELO_DATA_DIR=/tmp/t tidelo config backend_base_url http://127.0.0.1:3900   (or any way to set it)
// It prints one line per request and, after each change, the drink logs it holds.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "support/fake_backend.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fake Tidelo backend on 127.0.0.1"));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port to listen on (default 3000)."),
                      QStringLiteral("N"), QStringLiteral("3000")});
    parser.addOption({QStringLiteral("latency"), QStringLiteral("Delay every answer by MS milliseconds."),
                      QStringLiteral("MS"), QStringLiteral("0")});
    parser.process(app);

    std::unique_ptr<tidelo::test::FakeBackend> backend;
    try {
        backend =
            std::make_unique<tidelo::test::FakeBackend>(static_cast<quint16>(parser.value("port").toUInt()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    backend->setLatency(std::chrono::milliseconds(parser.value("latency").toInt()));
    auto* b = backend.get();
    backend->onLog = [b](const QString& line) {
        std::printf("%s\n", line.toUtf8().constData());
        if (!line.startsWith(QLatin1String("  ")) && !line.startsWith(QLatin1String("GET"))) {
            for (const auto& user : b->users()) {
                if (user.deviceId.isEmpty()) continue;
                std::printf("  device %s holds %lld drink log(s)%s\n", user.deviceId.toUtf8().constData(),
                            static_cast<long long>(user.drinkLogs.size()),
                            user.drinkLogs.isEmpty() ? "" : ":");
                for (const auto& log : user.drinkLogs)
                    std::printf("    %s %d ml %s %s%s\n", log.loggedAt.toUtf8().constData(), log.ml,
                                log.icon.toUtf8().constData(), log.description.toUtf8().constData(),
                                log.localId.isEmpty() ? "" : (" (" + log.localId + ")").toUtf8().constData());
            }
        }
        std::fflush(stdout);
    };
    std::printf("fake backend listening on %s\n", backend->baseUrl().toUtf8().constData());
    std::fflush(stdout);
    return app.exec();
}
