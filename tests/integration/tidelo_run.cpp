#include "tidelo_run.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include "tidelo_test_paths.h"

namespace tidelo::test {

namespace {

// The program and arguments of a run, with its environment set on `p`.
std::pair<QString, QStringList> prepare(QProcess& p, const QString& dataDir, const QStringList& args,
                                        const CliRunOptions& options) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Shanghai"));
    env.remove(QStringLiteral("TIDELO_DATA_DIR"));
    env.remove(QStringLiteral("TIDELO_AI_KEY"));
    for (const auto& [name, value] : options.environment) env.insert(name, value);
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), options.bus);
    for (const QString& name : options.unset) env.remove(name);
    QString program = options.program.isEmpty() ? QStringLiteral(TIDELO_BINARY) : options.program;
    QStringList all = dataDir.isEmpty() ? args : QStringList{QStringLiteral("--data-dir"), dataDir} + args;
    if (!options.fakeNow.isEmpty()) {
        // faketime preloads itself ahead of the sanitizer runtime; that order is harmless here.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
        env.insert(QStringLiteral("DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        // Left to itself, faketime turns on a "monotonic fix" on this C library that, with the
        // monotonic clock left real, makes every timed wait on a condition return at once. Qt
        // joins its network thread at exit with such a wait (up to 5 s) and otherwise defers
        // deleting it to an event loop that never runs again: the child then exits with a leak
        // report whenever that thread had not quite finished.
        env.insert(QStringLiteral("FAKETIME_FORCE_MONOTONIC_FIX"), QStringLiteral("0"));
        all.prepend(program);
        all.prepend(options.fakeNow);
        program = QStringLiteral("faketime");
    }
    p.setProcessEnvironment(env);
    return {program, all};
}

}  // namespace

std::unique_ptr<QProcess> startTidelo(const QString& dataDir, const QStringList& args, const CliRunOptions& options) {
    auto p = std::make_unique<QProcess>();
    const auto [program, all] = prepare(*p, dataDir, args, options);
    p->start(program, all);
    p->closeWriteChannel();
    return p;
}

CliRun runTidelo(const QString& dataDir, const QStringList& args, const CliRunOptions& options) {
    QProcess p;
    const auto [program, all] = prepare(p, dataDir, args, options);

    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    p.start(program, all);
    if (!p.waitForStarted(10'000)) return {};
    p.write(options.input);
    p.closeWriteChannel();
    loop.exec();
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

CliRun runTideloOk(const QString& dataDir, const QStringList& args, const CliRunOptions& options) {
    CliRun r = runTidelo(dataDir, args, options);
    EXPECT_EQ(r.exitCode, 0) << args.join(u' ').toStdString() << "\n" << r.err.toStdString();
    return r;
}

// Throws when the output is not JSON. Keys keep their printed order, so dumps can be compared as
// text.
nlohmann::ordered_json outputJson(const CliRun& run) {
    return nlohmann::ordered_json::parse(run.out.toStdString());
}

KeychainBus::KeychainBus() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), keyrings.path());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("dbus-run-session"),
                  {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                   QStringLiteral("printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null; "
                                  "echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec sleep 600")});
    // The keyring daemon's own output is discarded, so the first line is the bus address. If none
    // comes within 20 seconds, address stays empty.
    if (process.waitForReadyRead(20'000)) address = QString::fromUtf8(process.readLine()).trimmed();
}

KeychainBus::~KeychainBus() {
    process.kill();
    process.waitForFinished();
}

}  // namespace tidelo::test
