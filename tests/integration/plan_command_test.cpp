// `tidelo plan` end to end: the built program against the fake chat-completions and weather
// services on loopback, at a fixed local time.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "features/plan/models/today_plan.h"
#include "services/weather_service.h"
#include "storage/boxes.h"
#include "storage/database.h"
#include "storage/object_store.h"
#include "storage/preference_store.h"
#include "support/fake_chat_server.h"
#include "support/fake_weather_server.h"
#include "support/qt_printers.h"
#include "tidelo_run.h"

using namespace tidelo;
using test::CliRun;
using test::FakeChatServer;
using test::FakeWeatherServer;
namespace sse = test::sse;

namespace {

// Runs the built `tidelo` at 09:00 on 2026-03-05 (Asia/Shanghai) while this test's event loop keeps
// serving the fake services.
CliRun runAtNine(const QString& dataDir, const QStringList& args) {
    // Each call is a new process, so whatever one command leaves for the next has to pass through
    // the data folder.
    return test::runTidelo(dataDir, args, {.fakeNow = QStringLiteral("2026-03-05 09:00:00")});
}

// The plan is wrapped in prose and a code fence, so the program has to pick the JSON out. The
// slots add up to 200 + 250 + 150 = 600 ml while totalMl says 2400, which shows in the checks that
// the stated total is used and not the sum.
const char* kFencedPlan =
    "好的，这是你今天的计划：\n```json\n"
    R"({"summary":"今天步行为主，少量多次补水。","totalMl":2400,"slots":[)"
    R"({"time":"08:30","ml":200,"note":"起床先喝一杯"},{"time":"10:00","ml":250,"note":"步行前补水"},)"
    R"({"time":"21:30","ml":150,"note":"睡前小口"}]})"
    "\n```\n";

}  // namespace

// The commands build on each other: ticking needs the generated plan, the later checks depend on
// the tick, and reset comes last because it removes the plan.
TEST(PlanCli, GenerateShowTickUntickRemindAdoptAndReset) {
    QTemporaryDir dir;
    FakeChatServer chat;
    FakeWeatherServer weather;
    weather.addCity(QStringLiteral("上海"), 31.2304, 121.4737);
    {
        // The inner scope closes this connection before the first process opens the same file.
        Database db(QDir(dir.path()).filePath(QStringLiteral("tidelo.db")));
        PreferenceStore prefs(db);
        // Points the program at the fake weather services by way of its stored preferences.
        weather.useFor(prefs);
        prefs.setString(QStringLiteral("ai_base_url"), chat.baseUrl());
        // No keychain in this environment: the key an earlier installation left in the preferences.
        prefs.setString(QStringLiteral("deepseek_api_key"), QStringLiteral("sk-cli0123456789abcdef0123456789"));
    }

    CliRun r = runAtNine(dir.path(), {QStringLiteral("plan")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("今天还没有饮水计划"))) << r.err.toStdString();

    const QString answer = QString::fromUtf8(kFencedPlan);
    // The first 30 characters end right after {"summary, in the middle of a JSON key. The pieces
    // must therefore be joined before the answer can be parsed.
    chat.enqueue(FakeChatServer::Reply::stream(
        {sse::text(answer.left(30)), sse::text(answer.mid(30)), sse::finish(QStringLiteral("stop")), sse::done()}));
    r = runAtNine(dir.path(), {QStringLiteral("plan"), QStringLiteral("generate"), QStringLiteral("--activity"),
                               QStringLiteral("步行"), QStringLiteral("--city"), QStringLiteral("上海"),
                               QStringLiteral("--note"), QStringLiteral("下午爬山")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("总量：2400ml，已完成 0/3 个时段\n"))) << r.out.toStdString();
    ASSERT_EQ(chat.requests().size(), 1u);
    // The details of the day are looked up in the second message; index 0 holds a different one.
    const QString prompt = QString::fromStdString(chat.requests()[0].json()["messages"][1]["content"]);
    EXPECT_TRUE(prompt.contains(QStringLiteral("- 今日主要活动：步行\n"))) << prompt.toStdString();
    EXPECT_TRUE(prompt.contains(QStringLiteral("- 当前天气：上海  气温 32℃")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("- 今日备注：下午爬山\n")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("当前时间：9:00\n")));

    r = runAtNine(dir.path(), {QStringLiteral("plan")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("今日饮水计划（2026-03-05）\n"
                                    "活动：步行，天气：上海 32℃\n"
                                    "总量：2400ml，已完成 0/3 个时段\n"
                                    "今天步行为主，少量多次补水。\n\n"
                                    "  [ ] 08:30  200ml  起床先喝一杯\n"
                                    "  [ ] 10:00  250ml  步行前补水\n"
                                    "  [ ] 21:30  150ml  睡前小口\n"));

    // A second generation is refused while today's plan exists.
    r = runAtNine(dir.path(), {QStringLiteral("plan"), QStringLiteral("generate")});
    EXPECT_EQ(r.exitCode, 1);
    // The count is still 1, so the refusal came before the chat service was asked.
    EXPECT_EQ(chat.requests().size(), 1u);

    r = runAtNine(dir.path(), {QStringLiteral("plan"), QStringLiteral("tick"), QStringLiteral("08:30")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Ticking a slot also records its 200 ml as a drink. The 2300 is the current daily goal, not
    // the plan's total of 2400, which applies only after adopt.
    EXPECT_EQ(r.out, QStringLiteral("已完成 08:30（200ml），今日已喝 200ml / 2300ml\n"));
    // A slot that is already ticked is refused, so its amount cannot be counted twice; the total
    // of 200 ml checked below confirms it.
    r = runAtNine(dir.path(), {QStringLiteral("plan"), QStringLiteral("tick"), QStringLiteral("08:30")});
    EXPECT_EQ(r.exitCode, 1);
    r = runAtNine(dir.path(), {QStringLiteral("plan"), QStringLiteral("tick"), QStringLiteral("11:00")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("计划中没有 11:00 这个时段")));

    r = runAtNine(dir.path(), {QStringLiteral("plan"), QStringLiteral("--json")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    auto plan = test::outputJson(r);
    EXPECT_EQ(plan["date"], "2026-03-05");
    EXPECT_EQ(plan["summary"], "今天步行为主，少量多次补水。");
    EXPECT_EQ(plan["totalMl"], 2400);
    // Comparing the dumped text fixes the order of slots and keys as well as their values.
    EXPECT_EQ(plan["slots"].dump(), R"([{"time":"08:30","ml":200,"note":"起床先喝一杯"},)"
                                    R"({"time":"10:00","ml":250,"note":"步行前补水"},)"
                                    R"({"time":"21:30","ml":150,"note":"睡前小口"}])");
    EXPECT_EQ(plan["completedSlots"].dump(), R"(["08:30"])");
    EXPECT_EQ(plan["activityType"], "步行");
    // The stored temperature keeps its decimal; the prompt and the printed plan show it rounded to
    // 32.
    EXPECT_EQ(plan["temperature"], 31.6);
    EXPECT_EQ(plan["cityName"], "上海");
    // The seconds are left open, so the check holds however long the command takes within the
    // minute.
    EXPECT_TRUE(QString::fromStdString(plan["generatedAt"]).startsWith(QStringLiteral("2026-03-05T09:00:")));
    // The nine fields checked above are the whole object, so an added field would fail here.
    EXPECT_EQ(plan.size(), 9u);

    r = runAtNine(dir.path(), {QStringLiteral("plan"), QStringLiteral("untick"), QStringLiteral("08:30")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(test::outputJson(runAtNine(dir.path(), {QStringLiteral("plan"), QStringLiteral("--json")}))["completedSlots"].dump(),
              "[]");
    // Unticking clears only the mark. The drink recorded by the tick remains, so today's total is
    // still 200 ml.
    EXPECT_EQ(test::outputJson(runAtNine(dir.path(), {QStringLiteral("state")}))["todayMl"], 200);

    // At 09:00 two slots are still ahead.
    r = runAtNine(dir.path(), {QStringLiteral("plan"), QStringLiteral("reminders")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("已为 2 个时段设置提醒\n"));
    r = runAtNine(dir.path(), {QStringLiteral("reminders")});
    EXPECT_TRUE(r.out.contains(QStringLiteral("1001\t2026-03-05 10:00\tnone\t")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("\t步行前补水（250ml）\n")));
    EXPECT_TRUE(r.out.contains(QStringLiteral("1002\t2026-03-05 21:30\tnone\t")));

    r = runAtNine(dir.path(), {QStringLiteral("plan"), QStringLiteral("adopt")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("每日目标已设为 2400ml\n"));
    // The goal is read back through another command, which shows that adopt stored it: 2300 has
    // become 2400.
    EXPECT_EQ(test::outputJson(runAtNine(dir.path(), {QStringLiteral("state")}))["profile"]["dailyGoalMl"], 2400);

    r = runAtNine(dir.path(), {QStringLiteral("plan"), QStringLiteral("reset")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // After the reset the command exits with 1 again, as it did before a plan was generated.
    EXPECT_EQ(runAtNine(dir.path(), {QStringLiteral("plan")}).exitCode, 1);
}

TEST(PlanCli, BadArgumentsAndFailedGenerationsExitWithTheirReason) {
    QTemporaryDir dir;
    FakeChatServer chat;
    {
        Database db(QDir(dir.path()).filePath(QStringLiteral("tidelo.db")));
        PreferenceStore prefs(db);
        prefs.setString(QStringLiteral("ai_base_url"), chat.baseUrl());
        prefs.setString(QStringLiteral("deepseek_api_key"), QStringLiteral("sk-cli0123456789abcdef0123456789"));
        // Weather services that refuse: the plan is generated without weather.
        for (const QString& key : {WeatherService::kForecastBaseUrlKey, WeatherService::kGeocodingBaseUrlKey,
                                   WeatherService::kReverseGeocodingBaseUrlKey})
            prefs.setString(key, FakeChatServer::refusedUrl());
    }
    // The expected codes separate two cases: 2 for arguments that are unknown, malformed or
    // absent, and 1 for a correct command that has no plan to work on.
    const struct {
        QStringList args;
        int exit;
    } usage[] = {
        {{QStringLiteral("plan"), QStringLiteral("generate"), QStringLiteral("--activity"), QStringLiteral("跑步")}, 2},
        {{QStringLiteral("plan"), QStringLiteral("generate"), QStringLiteral("--wake"), QStringLiteral("7点")}, 2},
        {{QStringLiteral("plan"), QStringLiteral("tick")}, 2},
        {{QStringLiteral("plan"), QStringLiteral("fly")}, 2},
        {{QStringLiteral("plan"), QStringLiteral("adopt")}, 1},
        {{QStringLiteral("plan"), QStringLiteral("reminders")}, 1},
    };
    for (const auto& c : usage) EXPECT_EQ(runAtNine(dir.path(), c.args).exitCode, c.exit) << c.args.join(u' ').toStdString();

    // The answer is plain prose without any JSON, so the stream itself succeeds and the failure
    // arises when the plan is extracted.
    chat.enqueue(FakeChatServer::Reply::stream({sse::text(QStringLiteral("抱歉，我不能回答。")), sse::done()}));
    CliRun r = runAtNine(dir.path(), {QStringLiteral("plan"), QStringLiteral("generate"), QStringLiteral("--wake"),
                                      QStringLiteral("06:30")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("AI 返回格式异常，请重试（终端会打印原始片段便于排查）"))) << r.err.toStdString();
    // One request in total also shows that none of the commands in the table above reached the
    // chat service.
    ASSERT_EQ(chat.requests().size(), 1u);
    const QString prompt = QString::fromStdString(chat.requests()[0].json()["messages"][1]["content"]);
    EXPECT_TRUE(prompt.contains(QStringLiteral("- 起床时间：06:30，")));
    // The refused weather lookup does not stop the generation; the prompt states that the data is
    // unavailable.
    EXPECT_TRUE(prompt.contains(QStringLiteral("- 当前天气：天气数据不可用\n")));
    // The failed generation stored nothing, so there is still no plan to show.
    EXPECT_EQ(runAtNine(dir.path(), {QStringLiteral("plan")}).exitCode, 1);
}

TEST(PlanCli, ADamagedPlanIsReportedAndCanBeDiscarded) {
    QTemporaryDir dir;
    {
        // The damaged record is written straight into the store, in a scope that closes the
        // database before the program runs.
        Database db(QDir(dir.path()).filePath(QStringLiteral("tidelo.db")));
        ObjectStore store(db);
        store.registerAdapter(TodayPlan::kTypeId, QStringLiteral("TodayPlan"));
        Box<TodayPlan> box(store, BoxNames::TodayPlans);
        box.open();
        TodayPlan plan;
        plan.date = QStringLiteral("2026-03-05");
        plan.slotsJson = QStringLiteral(R"({"time":"08:30"})");  // an object where the list belongs
        // The key is the date at which runAtNine sets the clock, so the program finds this record
        // as today's plan.
        box.put(plan.date, plan);
    }
    CliRun r = runAtNine(dir.path(), {QStringLiteral("plan")});
    EXPECT_EQ(r.exitCode, 1);
    // The message names the damaged field, which tells this case apart from a day without a plan.
    EXPECT_TRUE(r.err.contains(QStringLiteral("无法读取 TodayPlan 记录：slotsJson 不是 JSON 数组")))
        << r.err.toStdString();
    EXPECT_EQ(runAtNine(dir.path(), {QStringLiteral("plan"), QStringLiteral("tick"), QStringLiteral("08:30")})
                  .exitCode,
              1);

    // Reset has to work without a readable plan, since showing and ticking both fail on this
    // record.
    r = runAtNine(dir.path(), {QStringLiteral("plan"), QStringLiteral("reset")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("已丢弃今日饮水计划\n"));
    r = runAtNine(dir.path(), {QStringLiteral("plan")});
    // The message is now the one for a day without a plan, so the damaged record is really gone.
    EXPECT_TRUE(r.err.contains(QStringLiteral("今天还没有饮水计划"))) << r.err.toStdString();
}
