// The command line loads the online part (the network, D-Bus, keychain and positioning libraries,
// and its module tidelo-online.so) only for a command or a step that uses it: a local command on
// an install that never signed in loads none of it, and runs where the module is missing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>

#include "support/text.h"
#include "tidelo_run.h"
#include "tidelo_test_paths.h"

using namespace tidelo;

namespace {

// What a run loaded, as the dynamic loader reports it.
struct Loaded {
    test::CliRun run;
    QStringList online;  // the online part's libraries among them
};

Loaded runAndWatch(const QString& dataDir, const QStringList& args, const QString& program = {}) {
    Loaded loaded;
    loaded.run = test::runTidelo(dataDir, args, {.environment = {{s("LD_DEBUG"), s("libs")}}, .program = program});
    const QStringList lines = loaded.run.err.split(u'\n');
    for (const char* library : {"libQt6Network", "libQt6DBus", "libQt6Positioning", "libqt6keychain", "libdbus-1",
                                "libQCoro6Network", "tidelo-online.so"}) {
        if (std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
                return line.contains(s("calling init: ")) && line.contains(s(library));
            }))
            loaded.online.append(s(library));
    }
    return loaded;
}

}  // namespace

TEST(CommandLineOnlinePart, LocalCommandsLoadItOnlyForAStepThatSends) {
    QTemporaryDir dir;
    test::runTideloOk(dir.path(), {s("config"), s("backend_base_url"), s("http://127.0.0.1:9")});
    struct Case {
        const char* what;
        QStringList args;
        bool online;
    };
    const QString yesterday = s("yesterday");
    const Case cases[] = {
        {"--help", {s("--help")}, false},
        {"drink", {s("drink"), s("250")}, false},
        {"state", {s("state")}, false},
        {"day", {s("day"), yesterday}, false},
        {"prefs", {s("prefs")}, false},
        {"login", {s("login")}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Loaded loaded = runAndWatch(dir.path(), c.args);
        ASSERT_TRUE(loaded.run.err.contains(s("calling init: "))) << "the loader reports what it loads";
        if (c.online) {
            EXPECT_TRUE(loaded.online.contains(s("tidelo-online.so"))) << loaded.online.join(u' ').toStdString();
            EXPECT_TRUE(loaded.online.contains(s("libQt6Network")));
        } else {
            EXPECT_EQ(loaded.run.exitCode, 0) << loaded.run.err.right(2000).toStdString();
            EXPECT_TRUE(loaded.online.isEmpty()) << loaded.online.join(u' ').toStdString();
        }
    }
    // An install with a device id to sign in with: its drink is sent, so the part comes with it.
    test::runTideloOk(dir.path(), {s("config"), s("backend_device_id"), s("device-1")});
    const Loaded drink = runAndWatch(dir.path(), {s("drink"), s("100")});
    EXPECT_EQ(drink.run.exitCode, 0) << drink.run.err.right(2000).toStdString();
    EXPECT_TRUE(drink.online.contains(s("tidelo-online.so"))) << drink.online.join(u' ').toStdString();
}

// A copy of the programs without the module beside them: the local commands work (a drink that
// would be sent stays in the outbox), an online command says what is missing and fails.
TEST(CommandLineOnlinePart, WithoutTheModuleLocalCommandsStillWork) {
    const QFileInfo built(s(TIDELO_BINARY));
    QTemporaryDir programs(built.dir().filePath(s("no-online-part-XXXXXX")));
    ASSERT_TRUE(programs.isValid());
    for (const char* name : {"tidelo", "tidelo-cli"}) {
        const QString from = built.dir().filePath(s(name));
        const QString to = QDir(programs.path()).filePath(s(name));
        // A hard link where the folder allows one: the sanitized program is large.
        if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
            ASSERT_TRUE(QFile::copy(from, to));
        }
    }
    ASSERT_FALSE(QFile::exists(QDir(programs.path()).filePath(s("tidelo-online.so"))));
    const test::CliRunOptions copy{.program = QDir(programs.path()).filePath(s("tidelo"))};

    QTemporaryDir dir;
    test::runTideloOk(dir.path(), {s("config"), s("backend_device_id"), s("device-1")}, copy);
    const test::CliRun drink = test::runTideloOk(dir.path(), {s("drink"), s("250")}, copy);
    EXPECT_TRUE(drink.out.startsWith(s("今日已喝 250ml"))) << drink.out.toStdString();
    EXPECT_EQ(test::outputJson(test::runTideloOk(dir.path(), {s("state")}, copy))["todayMl"], 250);

    const test::CliRun login = test::runTidelo(dir.path(), {s("login")}, copy);
    EXPECT_EQ(login.exitCode, 1);
    EXPECT_TRUE(login.err.contains(s("无法加载联网组件"))) << login.err.toStdString();
    // The drink waited in the outbox: the full program sends it.
    EXPECT_EQ(test::outputJson(test::runTideloOk(dir.path(), {s("sync"), s("--json")}))["pendingCount"], 1);
}
