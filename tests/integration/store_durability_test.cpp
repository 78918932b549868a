#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "app_core.h"
#include "support/coro.h"

using namespace tidelo;

namespace {

const char* const kChildEnv = "TIDELO_DURABILITY_WRITER_DIR";

}  // namespace

// Not a test on its own (disabled in normal runs): the writer half of the test below, run in a
// child process. It records drinks as fast as it can until it is killed.
TEST(StoreDurability, DISABLED_WriterChild) {
    const QString dir = qEnvironmentVariable(kChildEnv);
    if (dir.isEmpty()) GTEST_SKIP() << "runs only as the child of KilledWriterLeavesWholeDrinks";
    auto clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 3, 5), QTime(9, 0)), QTimeZone("Asia/Shanghai"));
    AppCore core(AppCoreOptions{
        .dataDir = dir, .clock = clock, .secureStore = std::make_shared<MemorySecureStore>(), .logToFile = false});
    test::await(core.startUp());
    for (int i = 0;; ++i) {
        test::await(core.user().addDrink(1 + i % 3, QStringLiteral("喝水"), QStringLiteral("💧")));
        if (i == 50) {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
        }
    }
}

TEST(StoreDurability, KilledWriterLeavesWholeDrinks) {
    QTemporaryDir dir;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildEnv), dir.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=StoreDurability.DISABLED_WriterChild"), QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForStarted());
        // Wait until it is writing, let it write a while longer, then kill it mid-stream.
        while (!child.readAllStandardOutput().contains("ready")) ASSERT_TRUE(child.waitForReadyRead(30'000));
        test::spin(std::chrono::milliseconds(150 + 70 * round));
        child.kill();
        child.waitForFinished();

        Database db(QDir(dir.path()).filePath(QStringLiteral("tidelo.db")));
        {
            auto check = db.prepare("PRAGMA integrity_check");
            ASSERT_TRUE(check.next());
            EXPECT_EQ(check.text(0), QStringLiteral("ok"));
        }
        PreferenceStore prefs(db);
        const qint64 total = prefs.getInt(QStringLiteral("today_ml")).value_or(-1);
        const auto logs = nlohmann::json::parse(prefs.getString(QStringLiteral("today_logs")).value_or("").toStdString());
        qint64 sum = 0;
        for (const auto& log : logs) sum += log["ml"].get<qint64>();
        // Each drink's keys landed together: the total, the list and the month agree.
        EXPECT_GT(total, 0);
        EXPECT_EQ(total, std::min<qint64>(sum, 9999));
        const auto month = nlohmann::json::parse(prefs.getString(QStringLiteral("monthly_hits_2026_3")).value_or("").toStdString());
        EXPECT_EQ(month["5"].get<qint64>(), total);
    }
}

// A process that closes the store leaves the write-ahead log in place but empty: the next
// process (every command) would otherwise read and check all of it again before its first read.
TEST(StoreDurability, AClosedStoreLeavesAnEmptyLogAndEverythingInTheFile) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("tidelo.db"));
    const QString wal = path + QStringLiteral("-wal");
    {
        Database db(path);
        PreferenceStore prefs(db);
        for (int i = 0; i < 300; ++i)
            prefs.setString(QStringLiteral("key_%1").arg(i), QString(2000, QLatin1Char('x')));
        EXPECT_GT(QFileInfo(wal).size(), 100'000) << "the writes went through the log";
    }
    ASSERT_TRUE(QFileInfo::exists(wal)) << "the log stays for the next process";
    EXPECT_EQ(QFileInfo(wal).size(), 0);
    Database db(path);
    PreferenceStore prefs(db);
    EXPECT_EQ(prefs.getString(QStringLiteral("key_299")).value_or(QString()), QString(2000, QLatin1Char('x')));
}
