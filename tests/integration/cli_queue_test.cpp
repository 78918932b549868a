// The command line beside a backend that stops answering: the drink is stored and the command
// returns; commands during the outage leave the queue alone; the next sync sends the drink.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>

#include "state/drink_outbox.h"
#include "support/coro.h"

#include "services/drink_sync_service.h"
#include "storage/database.h"
#include "storage/preference_store.h"
#include "support/fake_backend.h"
#include "tidelo_run.h"
#include "support/text.h"

using namespace tidelo;
using tidelo::test::FakeBackend;
using namespace std::chrono_literals;

namespace {


// Drinks waiting for the backend (kPendingKey) or refused by it (kFailedKey).
int queued(const QString& dataDir, const char* key) {
    Database db(dataDir + s("/tidelo.db"));
    PreferenceStore prefs(db);
    if (QLatin1String(key) == QLatin1String(DrinkSyncService::kPendingKey)) return DrinkOutbox(prefs).count();
    return DrinkOutbox(prefs).failedCount();
}

}  // namespace

TEST(CommandLineQueue, ADrinkDuringAnOutageReachesTheBackendAfterIt) {
    if (QStandardPaths::findExecutable(s("gnome-keyring-daemon")).isEmpty() ||
        QStandardPaths::findExecutable(s("dbus-run-session")).isEmpty())
        GTEST_SKIP() << "no gnome-keyring-daemon";
    test::KeychainBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    const test::CliRunOptions withKeychain{.bus = bus.address};
    FakeBackend backend;
    QTemporaryDir dir;
    test::runTideloOk(dir.path(), {s("config"), s("backend_base_url"), backend.baseUrl()});
    test::runTideloOk(dir.path(), {s("login")}, withKeychain);
    ASSERT_NE(backend.soleDeviceUser(), nullptr);

    // A backend that takes the connection and never answers: the drink is kept and queued.
    backend.fail("*", s("/api/drink-logs"), {.hang = true, .times = -1});
    const test::CliRun drink = test::runTidelo(dir.path(), {s("drink"), s("70")}, withKeychain);
    EXPECT_EQ(drink.exitCode, 0) << drink.err.toStdString();
    EXPECT_TRUE(drink.out.startsWith(s("今日已喝 70ml")));
    EXPECT_EQ(queued(dir.path(), DrinkSyncService::kPendingKey), 1);

    // Ten commands while the backend is away touch neither queue.
    backend.stop();
    for (int i = 0; i < 10; ++i) test::runTideloOk(dir.path(), {s("state")}, withKeychain);
    EXPECT_EQ(queued(dir.path(), DrinkSyncService::kPendingKey), 1);
    EXPECT_EQ(queued(dir.path(), DrinkSyncService::kFailedKey), 0);
    // A sync that cannot reach it ends and says the drink is still waiting.
    const test::CliRun away = test::runTideloOk(dir.path(), {s("sync")}, withKeychain);
    EXPECT_TRUE(away.out.contains(s("还有 1 条饮水记录未能上传"))) << away.out.toStdString();

    backend.clearFaults();
    ASSERT_TRUE(backend.restart());
    test::runTideloOk(dir.path(), {s("sync")}, withKeychain);
    ASSERT_EQ(backend.soleDeviceUser()->drinkLogs.size(), 1);
    EXPECT_EQ(backend.soleDeviceUser()->drinkLogs[0].ml, 70);
    EXPECT_EQ(queued(dir.path(), DrinkSyncService::kPendingKey), 0);
}

// A drink whose upload is on the wire when its process ends (killed, or told to stop) is in the
// store already, with its place in the outbox, and goes with the next command; the backend holds
// it once. No keychain here: each command signs in with the stored device id.
TEST(CommandLineQueue, ADrinkWhoseProcessEndsMidUploadGoesWithTheNextCommand) {
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal == SIGKILL ? "SIGKILL" : "SIGTERM");
        FakeBackend backend;
        QTemporaryDir dir;
        test::runTideloOk(dir.path(), {s("config"), s("backend_base_url"), backend.baseUrl()});
        test::runTideloOk(dir.path(), {s("login")});
        ASSERT_NE(backend.soleDeviceUser(), nullptr);

        backend.fail("POST", s("/api/drink-logs"), {.hang = true, .times = -1});
        const auto drink = test::startTidelo(dir.path(), {s("drink"), s("250")});
        for (int i = 0; i < 400 && backend.count("POST", s("/api/drink-logs")) == 0; ++i) test::spin(25ms);
        ASSERT_EQ(backend.count("POST", s("/api/drink-logs")), 1) << "the upload is on the wire";
        ::kill(pid_t(drink->processId()), signal);
        ASSERT_TRUE(drink->waitForFinished(10'000));
        EXPECT_TRUE(backend.soleDeviceUser()->drinkLogs.isEmpty());
        EXPECT_EQ(queued(dir.path(), DrinkSyncService::kPendingKey), 1);

        backend.clearFaults();
        test::runTideloOk(dir.path(), {s("drink"), s("100")});
        const auto& stored = backend.soleDeviceUser()->drinkLogs;
        ASSERT_EQ(stored.size(), 2);
        EXPECT_EQ(stored[0].ml, 250);
        EXPECT_EQ(stored[1].ml, 100);
        EXPECT_EQ(queued(dir.path(), DrinkSyncService::kPendingKey), 0);
        EXPECT_EQ(backend.users().size(), 1u) << "the same account, signed in by its device id";
    }
}
