#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <utility>
#include <vector>

#include "utils/json.h"

namespace tidelo::test {

struct CliRun {
    int exitCode = -1;  // -1: it crashed, could not start or was killed after a minute
    QString out;
    QString err;
};

struct CliRunOptions {
    QByteArray input;  // written to standard input, which is then closed
    // Run under faketime at this wall time (e.g. "2026-03-05 09:00:00"); empty: the real time.
    QString fakeNow;
    // The session bus it sees; by default none, so no keychain or notification service is touched.
    QString bus = QStringLiteral("unix:path=/nonexistent/bus");
    // Set in its environment besides (or over) this process's.
    std::vector<std::pair<QString, QString>> environment;
    // Variables taken out of its environment.
    QStringList unset;
    // Another `tidelo` to run than this build's (a copy with other files beside it).
    QString program;
};

// Runs the built `tidelo --data-dir DATA_DIR ARGS...` (`tidelo ARGS...` for an empty DATA_DIR: the
// arguments place it) in the Asia/Shanghai zone, with no
// TIDELO_DATA_DIR or TIDELO_AI_KEY from the environment. This process's event loop runs meanwhile, so fake
// servers living in the test keep answering it.
CliRun runTidelo(const QString& dataDir, const QStringList& args, const CliRunOptions& options = {});

// The same run started and left running (standard input closed); the caller waits or ends it.
std::unique_ptr<QProcess> startTidelo(const QString& dataDir, const QStringList& args,
                                      const CliRunOptions& options = {});

// runTidelo that expects exit status 0 (a test failure naming the arguments and stderr otherwise).
CliRun runTideloOk(const QString& dataDir, const QStringList& args, const CliRunOptions& options = {});

// A private session bus with an unlocked keychain (pass `address` as CliRunOptions::bus), so a
// sign-in outlives its command and a drink goes up at once, as in the desktop app.
struct KeychainBus {
    KeychainBus();
    ~KeychainBus();
    QTemporaryDir keyrings;
    QProcess process;
    QString address;
};

// The run's standard output read as one JSON value.
nlohmann::ordered_json outputJson(const CliRun& run);

}  // namespace tidelo::test
