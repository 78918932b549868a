// The fake backend as a program, for trying the app and the command line by hand:
//   tidelo_fake_backend --port 3917 &
//   tidelo config backend_base_url http://127.0.0.1:3917
// It prints one line per request and, after each change, the drink logs it holds. SIGUSR1 makes
// it refuse connections (the backend "goes away" but keeps its state), SIGUSR2 brings it back.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>

#include "support/fake_backend.h"

namespace {

// Carries signals into the event loop: onSignal() writes to end 1, the notifier in main() reads
// from end 0.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where Qt calls and printf are not allowed; write() is async-signal-safe,
// so the handler only passes the number on.
void onSignal(int number) {
    const char byte = static_cast<char>(number);
    (void)::write(signalPipe[1], &byte, 1);
}

}  // namespace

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
    // The callbacks below use a plain pointer; `backend` keeps ownership and lives until
    // app.exec() has returned.
    auto* b = backend.get();
    backend->onLog = [b](const QString& line) {
        std::printf("%s\n", line.toUtf8().constData());
        // Indented detail lines and GET requests don't trigger the listing; other lines, such as
        // one starting with "POST", are followed by the logs of each user that has a device id.
        if (!line.startsWith(QLatin1String("  ")) && !line.startsWith(QLatin1String("GET"))) {
            for (const auto& user : b->users()) {
                if (user.deviceId.isEmpty()) continue;
                std::printf("  device %s holds %lld drink log(s)%s\n", user.deviceId.toUtf8().constData(),
                            static_cast<long long>(user.drinkLogs.size()),
                            user.drinkLogs.isEmpty() ? "" : ":");
                for (const auto& log : user.drinkLogs) {
                    const QString origin =
                        log.localId.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(log.localId);
                    std::printf("    %s %d ml %s %s%s\n", log.loggedAt.toUtf8().constData(), log.ml,
                                log.icon.toUtf8().constData(), log.description.toUtf8().constData(),
                                origin.toUtf8().constData());
                }
            }
        }
        // Output to a pipe or file is block-buffered, so without the flush lines would show up
        // late.
        std::fflush(stdout);
    };

    // The handlers are installed only once the socket pair exists. If it can't be created, the
    // program still serves, but SIGUSR1 and SIGUSR2 keep their default action, which ends the
    // process.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        ::signal(SIGUSR1, onSignal);
        ::signal(SIGUSR2, onSignal);
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [b] {
            char byte = 0;
            // Takes one byte, hence one signal, per activation; the notifier fires again while
            // more bytes wait.
            if (::read(signalPipe[0], &byte, 1) != 1) return;
            // Only two signals are hooked up, so any other byte means SIGUSR2. The "listening
            // again" line appears only when restart() reports success.
            if (byte == SIGUSR1) {
                b->stop();
                std::printf("-- stopped: connections are refused\n");
            } else if (b->restart()) {
                std::printf("-- listening again on %s\n", b->baseUrl().toUtf8().constData());
            }
            std::fflush(stdout);
        });
    }

    std::printf("fake backend listening on %s\n", backend->baseUrl().toUtf8().constData());
    std::fflush(stdout);
    return app.exec();
}
