/*
 * Drives the tidelo command line against temporary data folders and checks its exact output, exit
 * status and the settings it leaves behind. Commands share nothing but the folder, so a value that
 * shows up in a later run must have been stored by an earlier one. Beside the command runs, a test
 * can open the same tidelo.db directly, either to plant a state before a run or to read what a run
 * wrote. Dates matter in the rollover test, which passes a fake clock to both of its runs.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "storage/database.h"
#include "storage/preference_store.h"
#include "tidelo_run.h"
#include "utils/json.h"

using namespace tidelo;

using tidelo::test::CliRun;
using tidelo::test::outputJson;
using tidelo::test::runTidelo;
using tidelo::test::runTideloOk;

namespace {

// The store as the next run will find it.
struct Store {
    explicit Store(const QString& dir) : db(QDir(dir).filePath(QStringLiteral("tidelo.db"))), prefs(db) {}
    // Must stay declared before prefs: members are built in declaration order and prefs is
    // constructed from db. Destruction runs in reverse, so prefs goes first.
    Database db;
    PreferenceStore prefs;
};

}  // namespace

TEST(Cli, DrinkThenStateOnAFreshFolder) {
    QTemporaryDir dir;
    CliRun r = runTideloOk(dir.path(), {QStringLiteral("drink"), QStringLiteral("300")});
    // 300 of 2300 is 13.04 percent, shown as 13. No profile was stored, so 2300 is the default
    // goal.
    EXPECT_EQ(r.out, QStringLiteral("今日已喝 300ml / 2300ml（13%）\n"));
    r = runTideloOk(dir.path(), {QStringLiteral("drink"), QStringLiteral("1450"), QStringLiteral("--desc"), QStringLiteral("运动后"),
                        QStringLiteral("--icon"), QStringLiteral("🥤")});
    // The second run adds to the stored 300: 300 + 1450 = 1750, and 1750 / 2300 is 76.09 percent.
    EXPECT_EQ(r.out, QStringLiteral("今日已喝 1750ml / 2300ml（76%）\n"));

    const auto state = outputJson(runTideloOk(dir.path(), {QStringLiteral("state")}));
    EXPECT_EQ(state["todayMl"], 1750);
    // What is left of the goal: 2300 - 1750 = 550.
    EXPECT_EQ(state["remainingMl"], 550);
    EXPECT_EQ(state["logsCount"], 2);
    EXPECT_EQ(state["logs"][1]["ml"], 1450);
    EXPECT_EQ(state["logs"][1]["icon"], "🥤");
    ASSERT_EQ(state["monthlyHits"].size(), 1u);
    // The key is the day of the month, which follows the real clock here, so only the value is
    // checked. Both drinks are summed under one day.
    EXPECT_EQ(state["monthlyHits"].begin().value(), 1750);
    EXPECT_EQ(state["profile"]["dailyGoalMl"], 2300);
}

TEST(Cli, YesterdaysTotalIsArchivedAtTheNextRun) {
    QTemporaryDir dir;
    EXPECT_EQ(runTideloOk(dir.path(), {QStringLiteral("drink"), QStringLiteral("1800")}, {.fakeNow = QStringLiteral("2026-03-04 21:30:00")}).out,
              QStringLiteral("今日已喝 1800ml / 2300ml（78%）\n"));
    {
        // The inner scope closes this store before the next command opens the same folder.
        Store s(dir.path());
        // The time comes from the fake clock, cut to hours and minutes. Icon and description are
        // the defaults used when --icon and --desc are not given.
        EXPECT_EQ(s.prefs.getString(QStringLiteral("today_logs")),
                  QStringLiteral(R"([{"time":"21:30","icon":"💧","description":"喝水","ml":1800}])"));
    }
    // No drink is logged on the new day: a plain state command is enough to trigger the rollover.
    const auto state = outputJson(runTideloOk(dir.path(), {QStringLiteral("state")}, {.fakeNow = QStringLiteral("2026-03-05 08:00:00")}));
    EXPECT_EQ(state["todayMl"], 0);
    EXPECT_EQ(state["logsCount"], 0);
    // Yesterday's 1800 is filed under "4", the day number of 2026-03-04, and the new day has no
    // entry yet.
    EXPECT_EQ(state["monthlyHits"].dump(), R"({"4":1800})");

    Store s(dir.path());
    // The rollover is written to the store, not just computed for the output. The day's total goes
    // under its full date, while the monthly key uses an unpadded month, 3 rather than 03.
    EXPECT_EQ(s.prefs.getInt(QStringLiteral("history_2026-03-04")), 1800);
    EXPECT_EQ(s.prefs.getString(QStringLiteral("monthly_hits_2026_3")), QStringLiteral(R"({"4":1800})"));
    EXPECT_EQ(s.prefs.getString(QStringLiteral("today_date")), QStringLiteral("2026-03-05"));
    EXPECT_EQ(s.prefs.getInt(QStringLiteral("today_ml")), 0);
    EXPECT_EQ(s.prefs.getString(QStringLiteral("today_logs")), QStringLiteral("[]"));
}

TEST(Cli, ExitStatusForUsageAndFailures) {
    QTemporaryDir dir;
    struct Case {
        QStringList args;
        int code;
        const char* says;  // in stdout for 0, in stderr otherwise
    };
    // Status 2 covers bad arguments, including well-formed ones whose value can't be used, such as
    // cup 9 or a capacity of 0. Status 1 is for a request that is valid but fails, here reading a
    // setting that doesn't exist.
    const Case cases[] = {
        {{"--version"}, 0, "tidelo 1.0.0"},
        {{"--help"}, 0, "drink ML [--desc TEXT] [--icon EMOJI]"},
        {{"drink", "abc"}, 2, "饮水量 必须是整数：abc"},
        {{"drink", "2.5"}, 2, "必须是整数"},
        {{"drink"}, 2, "缺少饮水量"},
        {{"drink", "250", "300"}, 2, "多余的参数"},
        {{"drink", "250", "--desc"}, 2, "--desc 需要一个值"},
        {{"frobnicate"}, 2, "未知命令：frobnicate"},
        {{"--bogus", "state"}, 2, "未知选项：--bogus"},
        {{"presets", "remove", "9"}, 2, "没有第 9 个杯子"},
        {{"presets", "add", "🍵", "茶", "0"}, 2, "请填写名称和有效容量"},
        {{"config", "nothing_here"}, 1, "没有设置项 nothing_here"},
    };
    for (const auto& c : cases) {
        const CliRun r = runTidelo(dir.path(), c.args);
        EXPECT_EQ(r.exitCode, c.code) << c.args.join(u' ').toStdString() << "\n" << r.err.toStdString();
        // The expected code picks the stream, so an error text printed to stdout fails the case
        // even when the status is right.
        EXPECT_TRUE((c.code == 0 ? r.out : r.err).contains(QString::fromUtf8(c.says)))
            << c.args.join(u' ').toStdString() << "\nout: " << r.out.toStdString() << "\nerr: " << r.err.toStdString();
    }
}

TEST(Cli, AnUnreadableStoreOrProfileFailsWithoutTouchingIt) {
    QTemporaryDir dir;
    QFile garbage(dir.filePath(QStringLiteral("tidelo.db")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // 8192 identical bytes form a file that exists and has content but is no database, unlike a
    // missing file, which a first run simply creates.
    garbage.write(QByteArray(8192, '\x5a'));
    garbage.close();
    CliRun r = runTidelo(dir.path(), {QStringLiteral("drink"), QStringLiteral("250")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("已损坏"))) << r.err.toStdString();
    ASSERT_TRUE(garbage.open(QIODevice::ReadOnly));
    // Byte for byte the same: the failed command must neither repair nor replace the file, so the
    // user's data stays available for recovery.
    EXPECT_EQ(garbage.readAll(), QByteArray(8192, '\x5a'));

    QTemporaryDir other;
    {
        Store s(other.path());
        // Well-formed JSON with a string where the goal should be a number, so the failure comes
        // from reading the profile and not from opening the database.
        s.prefs.setString(QStringLiteral("user_profile"), QStringLiteral("{\"dailyGoalMl\":\"lots\"}"));
    }
    r = runTidelo(other.path(), {QStringLiteral("drink"), QStringLiteral("250")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("无法读取已保存的数据"))) << r.err.toStdString();
    // The repair tools still work on such a store.
    runTideloOk(other.path(), {QStringLiteral("config"), QStringLiteral("--unset"), QStringLiteral("user_profile")});
    // With the profile gone the default goal applies again. 250 / 2300 is 10.87 percent, shown as
    // 11, so the figure is rounded and not cut off. A total of 250 instead of 500 also proves the
    // refused drink stored nothing.
    EXPECT_EQ(runTideloOk(other.path(), {QStringLiteral("drink"), QStringLiteral("250")}).out,
              QStringLiteral("今日已喝 250ml / 2300ml（11%）\n"));
}

TEST(Cli, PrefsMasksCredentialsAndConfigKeepsEachType) {
    QTemporaryDir dir;
    {
        Store s(dir.path());
        // Planted through the store because the config command refuses to set this key, as checked
        // below with status 2.
        s.prefs.setString(QStringLiteral("deepseek_api_key"), QStringLiteral("sk-legacy-secret-4242"));
        s.prefs.setInt(QStringLiteral("today_ml"), 100);
        // Stored as a boolean so that config has an existing type to keep: "true" is accepted and
        // saved as a boolean, while "yes" is rejected.
        s.prefs.setBool(QStringLiteral("ai_use_backend_proxy"), false);
    }
    runTideloOk(dir.path(), {QStringLiteral("config"), QStringLiteral("backend_base_url"), QStringLiteral("http://127.0.0.1:9")});
    runTideloOk(dir.path(), {QStringLiteral("config"), QStringLiteral("ai_use_backend_proxy"), QStringLiteral("true")});
    EXPECT_EQ(runTidelo(dir.path(), {QStringLiteral("config"), QStringLiteral("ai_use_backend_proxy"), QStringLiteral("yes")}).exitCode, 2);
    EXPECT_EQ(runTidelo(dir.path(), {QStringLiteral("config"), QStringLiteral("deepseek_api_key"), QStringLiteral("sk-x")}).exitCode, 2);
    EXPECT_EQ(runTideloOk(dir.path(), {QStringLiteral("config"), QStringLiteral("deepseek_api_key")}).out, QStringLiteral("******\n"));
    EXPECT_EQ(runTideloOk(dir.path(), {QStringLiteral("config"), QStringLiteral("backend_base_url")}).out,
              QStringLiteral("http://127.0.0.1:9\n"));

    const CliRun dump = runTideloOk(dir.path(), {QStringLiteral("prefs")});
    // Searches the raw text before parsing, so a leak under any key would be caught, not just one
    // under the expected key.
    EXPECT_FALSE(dump.out.contains(QStringLiteral("sk-legacy"))) << dump.out.toStdString();
    const auto prefs = outputJson(dump);
    EXPECT_EQ(prefs["deepseek_api_key"], "******");
    EXPECT_EQ(prefs["ai_use_backend_proxy"], true);
    EXPECT_EQ(prefs["backend_base_url"], "http://127.0.0.1:9");
    EXPECT_TRUE(prefs["today_ml"].is_number_integer());

    runTideloOk(dir.path(), {QStringLiteral("config"), QStringLiteral("backend_base_url"), QStringLiteral("--unset")});
    // Reading a setting that has been unset fails with status 1 instead of printing an empty line.
    EXPECT_EQ(runTidelo(dir.path(), {QStringLiteral("config"), QStringLiteral("backend_base_url")}).exitCode, 1);
    Store s(dir.path());
    EXPECT_EQ(s.prefs.getBool(QStringLiteral("ai_use_backend_proxy")), true);
    // Masking affects output only: the stored key is intact after being printed, dumped and
    // refused a new value.
    EXPECT_EQ(s.prefs.getString(QStringLiteral("deepseek_api_key")), QStringLiteral("sk-legacy-secret-4242"));
}

TEST(Cli, PresetsListAddRemoveReset) {
    QTemporaryDir dir;
    EXPECT_EQ(runTideloOk(dir.path(), {QStringLiteral("presets")}).out, QStringLiteral("1. 💧 水杯 250ml\n2. 🥤 大杯 500ml\n3. ☕ 咖啡 300ml\n"));
    EXPECT_EQ(runTideloOk(dir.path(), {QStringLiteral("presets"), QStringLiteral("add"), QStringLiteral("🍵"), QStringLiteral("茶"),
                              QStringLiteral("200")})
                  .out,
              QStringLiteral("1. 💧 水杯 250ml\n2. 🥤 大杯 500ml\n3. ☕ 咖啡 300ml\n4. 🍵 茶 200ml\n"));
    // Positions count from 1 and are reassigned after a removal, so the cup that was number 2 is
    // now number 1.
    EXPECT_EQ(runTideloOk(dir.path(), {QStringLiteral("presets"), QStringLiteral("remove"), QStringLiteral("1")}).out,
              QStringLiteral("1. 🥤 大杯 500ml\n2. ☕ 咖啡 300ml\n3. 🍵 茶 200ml\n"));
    {
        Store s(dir.path());
        EXPECT_EQ(s.prefs.getString(QStringLiteral("drink_presets")),
                  QStringLiteral(R"([{"icon":"🥤","name":"大杯","ml":500},{"icon":"☕","name":"咖啡","ml":300},)"
                                 R"({"icon":"🍵","name":"茶","ml":200}])"));
    }
    runTideloOk(dir.path(), {QStringLiteral("presets"), QStringLiteral("reset")});
    {
        Store s(dir.path());
        // Reset writes the three default cups out in full and does not just delete the key.
        EXPECT_EQ(s.prefs.getString(QStringLiteral("drink_presets")),
                  QStringLiteral(
                      R"([{"icon":"💧","name":"水杯","ml":250},{"icon":"🥤","name":"大杯","ml":500},)"
                      R"({"icon":"☕","name":"咖啡","ml":300}])"));
    }
    // A name is printed as typed, "%1" and all.
    EXPECT_TRUE(
        runTideloOk(dir.path(), {QStringLiteral("presets"), QStringLiteral("add"), QStringLiteral("🧋"),
                                 QStringLiteral("奶茶%1"), QStringLiteral("400")})
            .out.endsWith(QStringLiteral("\n4. 🧋 奶茶%1 400ml\n")));
}
