// The assistant's tools through the registry, on a temporary core with a fake clock.

#include <gtest/gtest.h>

#include "ai/memory_service.h"
#include "features/chat/models/custom_reminder.h"
#include "features/chat/providers/tool_handlers.h"
#include "features/chat/services/function_registry.h"
#include "storage/object_store.h"
#include "storage/preference_store.h"
#include "support/coro.h"
#include "support/qt_printers.h"
#include "support/temp_core.h"

using namespace tidelo;
using nlohmann::ordered_json;

namespace {

// Each test builds its own Tools: a temporary core, a fake clock set to start, and a registry
// holding the assistant's tools. Tests call tools by name through run or runText, then look at the
// core's services to see what the call left behind, so an answer and its side effect are checked
// apart.
struct Tools {
    // Thursday 5 March 2026, 09:00 in Shanghai unless a test says otherwise.
    explicit Tools(QDateTime start = QDateTime(QDate(2026, 3, 5), QTime(9, 0))) : t(start) {
        // Runs to completion before any tool is registered, so no call can meet a profile that is
        // still loading.
        test::await(user().loadProfile());
        AppCore& c = *t.core;
        // The order of these five calls is the order of the tool list.
        // ToolListInRequestOrderWithExactSchemas fails if two of them are swapped.
        registry.registerAll(createDrinkTools(c.user()));
        registry.registerAll(createProfileTools(c.user()));
        registry.registerAll(createWeatherTools(c.user()));
        registry.registerAll(createMemoryTools(c.memory(), c.clock()));
        registry.registerAll(createReminderTools(c.objects(), c.notifications(), c.clock()));
    }
    UserProvider& user() { return t.core->user(); }

    // Gives the raw text, for tests where spacing or number format counts: 60.0 and 60 compare
    // equal as JSON but differ here. Names pass through fromLatin1, so keep them ASCII.
    QString runText(const char* name, ordered_json args = ordered_json::object()) {
        return test::await(registry.execute(QString::fromLatin1(name), std::move(args))).text;
    }
    // The result's object, checked against its text: the model reads the one, the app the other.
    ordered_json run(const char* name, ordered_json args = ordered_json::object()) {
        const ToolResult result = test::await(registry.execute(QString::fromLatin1(name), std::move(args)));
        // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile
        // in a function that returns one. Text that is not JSON makes parse throw, which also
        // fails the test.
        EXPECT_EQ(ordered_json::parse(result.text.toStdString()), result.json) << name;
        return result.json;
    }
    // Reads the box from the core's object store on each call, so it shows what the tool stored
    // rather than what it answered.
    std::vector<CustomReminder> reminders() {
        return Box<CustomReminder>(t.core->objects(), BoxNames::CustomReminders).values();
    }

    // Declared before registry, so the core exists first and is destroyed last. The registered
    // handlers are gone before the services they were created from.
    test::TempCore t;
    FunctionRegistry registry;
};

}  // namespace

TEST(ChatTools, ToolListInRequestOrderWithExactSchemas) {
    Tools f;
    const ordered_json tools = f.registry.toolsJson();
    std::vector<std::string> names;
    for (const auto& tool : tools) {
        EXPECT_EQ(tool["type"], "function");
        std::vector<std::string> members;
        // ordered_json iterates in insertion order, so comparing the vectors checks the order of
        // the members as well as their presence.
        for (const auto& [k, v] : tool["function"].items()) members.push_back(k);
        EXPECT_EQ(members, (std::vector<std::string>{"name", "description", "parameters"}));
        names.push_back(tool["function"]["name"]);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"add_drink", "get_today_progress", "get_user_profile",
                                               "update_daily_goal", "get_weather", "get_daily_recommendation",
                                               "save_health_note", "set_reminder"}));
    // Whole texts, so member order inside the schemas counts.
    EXPECT_EQ(
        tools[0].dump(),
        R"({"type":"function","function":{"name":"add_drink","description":"在用户明确要记录本次饮水、且能确定毫升数（或明确说一杯/一瓶等可换算）时调用。禁止因消息里单独出现数字就调用；意图不清时先文字确认，不要调用本工具。","parameters":{"type":"object","properties":{"ml":{"type":"integer","description":"喝水量，单位毫升"},"type":{"type":"string","description":"饮品类型图标，如 💧 水、☕ 咖啡、🍵 茶等"},"desc":{"type":"string","description":"饮品描述，如 温水、咖啡、绿茶等"}},"required":["ml"]}}})");
    // A tool without parameters still sends an object schema with empty properties, not null or a
    // missing member.
    EXPECT_EQ(tools[1]["function"]["parameters"].dump(), R"({"type":"object","properties":{}})");
    // The indexes here and below follow the name list above: 6 is save_health_note, 7
    // set_reminder, 3 update_daily_goal, 5 get_daily_recommendation. Since the name check is an
    // EXPECT, a changed order also shows up as mismatches here.
    EXPECT_EQ(
        tools[6]["function"]["parameters"].dump(),
        R"({"type":"object","properties":{"content":{"type":"string","description":"要保存的信息内容"},"category":{"type":"string","enum":["health","preference","habit","event"],"description":"信息类别：health=健康数据, preference=偏好, habit=习惯, event=待关注事件"},"importance":{"type":"integer","description":"重要性 1-5，默认 3"}},"required":["content","category"]})");
    EXPECT_EQ(
        tools[7]["function"]["parameters"].dump(),
        R"({"type":"object","properties":{"title":{"type":"string","description":"提醒内容"},"datetime":{"type":"string","description":"提醒时间，ISO 8601 格式"},"repeat":{"type":"string","enum":["none","daily","weekly"],"description":"重复模式，默认 none"}},"required":["title","datetime"]})");
    EXPECT_EQ(tools[3]["function"]["description"],
              "仅在用户明确要修改「每日饮水目标」时调用。勿因闲聊中出现的数字就修改目标。");
    EXPECT_EQ(tools[5]["function"]["description"], "获取 AI 基于天气和用户信息计算的每日饮水推荐量（只读）");
}

// Works on a bare registry with made-up handlers, so replacing, unknown names and exceptions are
// checked without a core.
TEST(ChatTools, RegistryReplacesInPlaceAndReportsUnknownToolsAndFailures) {
    FunctionRegistry registry;
    // Builds a handler that answers with a JSON string. The coroutine reads text through its
    // closure, so the closure has to live until the task has run; the pointer itself refers to a
    // literal and stays valid.
    const auto answer = [](const char* text) {
        return
            [text](ordered_json) -> QCoro::Task<ToolResult> { co_return ToolResult::of(ordered_json(text)); };
    };
    registry.registerFunction(
        {QStringLiteral("a"), QStringLiteral("first"), ordered_json::object(), answer("1")});
    registry.registerFunction(
        {QStringLiteral("b"), QStringLiteral("second"), ordered_json::object(), answer("2")});
    // The second "a" takes over description and handler but keeps the first one's place, so the
    // names stay a, b instead of becoming b, a or a, b, a.
    registry.registerFunction(
        {QStringLiteral("a"), QStringLiteral("again"), ordered_json::object(), answer("3")});
    EXPECT_EQ(registry.names(), (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(registry.toolsJson()[0]["function"]["description"], "again");
    // The handler registered last answers. The quotes belong to the text because the result is the
    // JSON string "3", not the number 3.
    EXPECT_EQ(test::await(registry.execute(QStringLiteral("a"), {})).text, QStringLiteral("\"3\""));

    const ToolResult unknown = test::await(registry.execute(QStringLiteral("nope"), {}));
    // An unknown name is an ordinary result, not an exception. The text has a space after the
    // colon, unlike the compact output of dump(), so it is compared literally and the object
    // separately.
    EXPECT_EQ(unknown.text, QStringLiteral("{\"error\": \"未知工具: nope\"}"));
    EXPECT_EQ(unknown.json, (ordered_json{{"error", "未知工具: nope"}}));

    // A failure's text is carried unchanged, and stays valid JSON whatever it holds.
    registry.registerFunction({QStringLiteral("bad"), QString(), ordered_json::object(),
                               [](ordered_json) -> QCoro::Task<ToolResult> {
                                   throw std::runtime_error("disk \"full\"");
                                   // Never reached, but it makes the lambda a coroutine. Without
                                   // it the exception would leave the call itself instead of
                                   // surfacing when the task is awaited.
                                   co_return ToolResult();
                               }});
    const QString failed = test::await(registry.execute(QStringLiteral("bad"), {})).text;
    // The quotes inside the exception's message come out escaped; pasted in raw they would end the
    // JSON string early and the parse below would fail.
    EXPECT_EQ(failed, QStringLiteral(R"({"error": "disk \"full\""})"));
    EXPECT_EQ(ordered_json::parse(failed.toStdString())["error"], "disk \"full\"");
}

TEST(ChatTools, AddDrinkDefaultsTruncatesAndRejectsNonNumbers) {
    Tools f;
    // The schema marks ml as required, yet a call without it succeeds as 0 ml and still adds a log
    // entry with the default text and icon.
    EXPECT_EQ(
        f.runText("add_drink"),
        QStringLiteral(
            R"({"success":true,"recorded_ml":0,"today_total_ml":0,"daily_goal_ml":2300,"progress_percent":0,"message":"成功记录 喝水 0ml，今日共 0ml（0%）"})"));
    ASSERT_EQ(f.user().logs().size(), 1);
    EXPECT_EQ(f.user().logs()[0].description, QStringLiteral("喝水"));
    EXPECT_EQ(f.user().logs()[0].icon, QStringLiteral("💧"));

    // The fraction is cut off, not rounded: 250.7 is recorded as 250, not 251. The total is also
    // 250 because the first entry added 0.
    const ordered_json r = f.run("add_drink", {{"ml", 250.7}, {"type", "🍵"}, {"desc", "绿茶"}});
    EXPECT_EQ(r["recorded_ml"], 250);
    EXPECT_EQ(r["today_total_ml"], 250);
    EXPECT_EQ(r["progress_percent"], 11);  // 250 / 2300 = 10.87 %
    EXPECT_EQ(r["message"], "成功记录 绿茶 250ml，今日共 250ml（11%）");
    EXPECT_EQ(f.user().todayMl(), 250);
    EXPECT_EQ(f.user().logs()[1].icon, QStringLiteral("🍵"));

    // Not a number: the model is told, and nothing is recorded.
    EXPECT_EQ(f.run("add_drink", {{"ml", "300"}}), (ordered_json{{"error", "参数 ml 必须是数字"}}));
    // This is a number, but far above what a 32-bit int holds (about 2.1e9), so it gets a range
    // error of its own instead of being cut down to some limit.
    EXPECT_EQ(f.run("add_drink", {{"ml", 1e12}}), (ordered_json{{"error", "参数 ml 超出范围"}}));
    // Still the two entries from the successful calls, so neither refused call left a log behind.
    EXPECT_EQ(f.user().logs().size(), 2);
}

TEST(ChatTools, ProgressProfileWeatherAndRecommendationOnAQuietDay) {
    Tools f;
    // With no entry today, recent_log holds a fixed phrase instead of an empty string, and the
    // whole goal remains.
    EXPECT_EQ(
        f.runText("get_today_progress"),
        QStringLiteral(
            R"({"today_ml":0,"daily_goal_ml":2300,"remaining_ml":2300,"progress_percent":0,"log_count":0,"recent_log":"暂无记录","streak_days":0})"));
    // The log entry takes its time from the fake clock, so moving it to 10:15 is what puts "10:15"
    // into recent_log below.
    f.t.clock->set(QDateTime(QDate(2026, 3, 5), QTime(10, 15), f.t.clock->timeZone()));
    // Half the goal: 1150 of 2300 gives 50 % and leaves 1150.
    f.run("add_drink", {{"ml", 1150}, {"desc", "温水"}});
    const ordered_json progress = f.run("get_today_progress");
    EXPECT_EQ(progress["log_count"], 1);
    EXPECT_EQ(progress["recent_log"], "10:15 温水 1150ml");
    EXPECT_EQ(progress["progress_percent"], 50);
    EXPECT_EQ(progress["remaining_ml"], 1150);

    UserProfile p = f.user().profile();
    p.weight = 60;
    // An empty nickname is answered as "用户", so the model gets a form of address. The weight is a
    // floating-point value and prints as 60.0.
    p.nickname.clear();
    f.user().updateProfile(p);
    EXPECT_EQ(
        f.runText("get_user_profile"),
        QStringLiteral(
            R"({"nickname":"用户","gender":"男","weight_kg":60.0,"activity_level":"久坐","daily_goal_ml":2300,"recommended_goal_ml":2100,"wake_time":"07:00","bed_time":"23:00","reminder_interval_min":90,"streak_days":0})"));

    EXPECT_EQ(f.runText("get_weather"), QStringLiteral(R"({"error":"天气数据暂不可用"})"));
    // With no weather data, factors is an empty object and the recommendation is 2300, equal to
    // the current goal, while get_user_profile reports 2100 for the same profile.
    EXPECT_EQ(
        f.runText("get_daily_recommendation"),
        QStringLiteral(
            R"({"current_goal_ml":2300,"recommended_ml":2300,"factors":{},"explanation":"基于体重的标准推荐"})"));
    // Lets background work started by these calls finish before the core is torn down.
    test::await(f.t.core->tasks().whenIdle());
}

TEST(ChatTools, UpdateDailyGoalClampsAndStoresTheProfile) {
    Tools f;
    // Goals are held between 500 and 5000: 8000 becomes 5000 and 100 becomes 500. A missing
    // goal_ml sets 2000 rather than keeping the current goal, and 2600.9 is cut to 2600.
    const std::vector<std::pair<ordered_json, int>> cases{{{{"goal_ml", 8000}}, 5000},
                                                          {{{"goal_ml", 100}}, 500},
                                                          {ordered_json::object(), 2000},
                                                          {{{"goal_ml", 2600.9}}, 2600}};
    for (const auto& [args, expected] : cases) {
        const ordered_json r = f.run("update_daily_goal", args);
        EXPECT_EQ(r,
                  (ordered_json{
                      {"success", true},
                      {"new_goal_ml", expected},
                      {"message", QStringLiteral("每日饮水目标已更新为 %1ml").arg(expected).toStdString()}}))
            << args.dump();
        EXPECT_EQ(f.user().profile().dailyGoalMl, expected);
        // The profile in memory is checked right after the call, but the stored copy only once
        // background tasks are idle. Reading the preference earlier could find the previous goal.
        test::await(f.t.core->tasks().whenIdle());
        EXPECT_TRUE(f.t.core->prefs()
                        .getString("user_profile")
                        ->contains(QStringLiteral("\"dailyGoalMl\":%1").arg(expected)));
    }
    EXPECT_TRUE(f.run("update_daily_goal", {{"goal_ml", "lots"}}).contains("error"));
    // 2600 comes from the last case of the loop, so the refused text changed nothing.
    EXPECT_EQ(f.user().profile().dailyGoalMl, 2600);
}

TEST(ChatTools, SaveHealthNoteClampsImportanceAndNeedsItsTexts) {
    Tools f;
    // Importance is held between 1 and 5: 9 becomes 5, 0 becomes 1, and 4.8 is cut to 4. A null
    // here means the argument is left out of the call, which gives the default 3; null itself is
    // never sent.
    const std::vector<std::pair<ordered_json, int>> cases{{9, 5}, {0, 1}, {nullptr, 3}, {4.8, 4}};
    for (const auto& [importance, expected] : cases) {
        ordered_json args{{"content", "对青霉素过敏"}, {"category", "health"}};
        if (!importance.is_null()) args["importance"] = importance;
        EXPECT_EQ(f.runText("save_health_note", args),
                  QStringLiteral(R"({"success":true,"saved_content":"对青霉素过敏","category":"health"})"));
        const auto facts = f.t.core->memory().getAllFacts();
        // Guards the back() calls below, which are undefined on an empty list.
        ASSERT_FALSE(facts.empty());
        EXPECT_EQ(facts.back().importance, expected) << importance.dump();
        EXPECT_EQ(facts.back().createdAt, f.t.clock->now());
        EXPECT_FALSE(facts.back().expiresAt.has_value());
        // Moves on one second, so each pass expects a createdAt of its own and the time of the
        // previous note cannot match.
        f.t.clock->advanceMs(1000);
    }
    // Categories outside the list are kept as they are.
    f.run("save_health_note", {{"content", "周末爬山"}, {"category", "sport"}});
    EXPECT_EQ(f.t.core->memory().getAllFacts().back().category, QStringLiteral("sport"));

    // Both refused calls must leave this count alone: one lacks category, the other sends the
    // number 3 as content, which is not turned into text.
    const size_t before = f.t.core->memory().getAllFacts().size();
    EXPECT_EQ(f.run("save_health_note", {{"content", "x"}}), (ordered_json{{"error", "缺少参数 category"}}));
    EXPECT_EQ(f.run("save_health_note", {{"content", 3}, {"category", "health"}}),
              (ordered_json{{"error", "参数 content 必须是文本"}}));
    EXPECT_EQ(f.t.core->memory().getAllFacts().size(), before);
}

// A repeating reminder whose time has passed moves to its next occurrence. The moved time goes
// into the stored reminder and the notification, while the answer to the model repeats the
// datetime it sent.
TEST(ChatTools, SetReminderMovesPastRepeatingTimesForwardAndKeepsTheModelsText) {
    struct Case {
        const char* what;
        QDateTime now;
        const char* datetime;
        const char* repeat;  // nullptr: not sent
        QDateTime scheduled;
        NotificationRepeat rule;
    };
    const QTimeZone sh("Asia/Shanghai");
    // Daily keeps only the time of day: 08:30:45 on 1 March, seen on the 5th at 07:00, becomes
    // 08:30 the same day with the seconds dropped. Weekly keeps the weekday too: Wednesday 25
    // February 09:00, seen on Wednesday 4 March at 10:00, is an hour late for that day and lands
    // on the 11th. A text without an offset is read as Shanghai time; 03:30Z converts to 11:30.
    const std::vector<Case> cases{
        {"daily at 23:00 for this morning's 08:00", QDateTime(QDate(2026, 3, 5), QTime(23, 0), sh),
         "2026-03-05T08:00:00", "daily", QDateTime(QDate(2026, 3, 6), QTime(8, 0), sh),
         NotificationRepeat::Daily},
        {"daily, a past day but a time still ahead today", QDateTime(QDate(2026, 3, 5), QTime(7, 0), sh),
         "2026-03-01T08:30:45", "daily", QDateTime(QDate(2026, 3, 5), QTime(8, 30), sh),
         NotificationRepeat::Daily},
        {"weekly on a Wednesday for a past Monday", QDateTime(QDate(2026, 3, 4), QTime(10, 0), sh),
         "2026-03-02T09:00:00", "weekly", QDateTime(QDate(2026, 3, 9), QTime(9, 0), sh),
         NotificationRepeat::Weekly},
        {"weekly, same weekday but earlier in the day", QDateTime(QDate(2026, 3, 4), QTime(10, 0), sh),
         "2026-02-25T09:00:00", "weekly", QDateTime(QDate(2026, 3, 11), QTime(9, 0), sh),
         NotificationRepeat::Weekly},
        {"a future one-off as sent, with an offset", QDateTime(QDate(2026, 3, 4), QTime(10, 0), sh),
         "2026-03-04T03:30:00Z", nullptr, QDateTime(QDate(2026, 3, 4), QTime(11, 30), sh),
         NotificationRepeat::None},
    };
    for (const auto& c : cases) {
        // A new core for each case, so the clock starts at the case's own time and exactly one
        // reminder is expected.
        Tools f(c.now);
        ordered_json args{{"title", "吃药"}, {"datetime", c.datetime}};
        if (c.repeat) args["repeat"] = c.repeat;
        const ordered_json result = f.run("set_reminder", args);
        EXPECT_EQ(result, (ordered_json{{"success", true},
                                        {"title", "吃药"},
                                        {"datetime", c.datetime},
                                        {"repeat", c.repeat ? c.repeat : "none"}}))
            << c.what;

        const auto entries = Box<CustomReminder>(f.t.core->objects(), BoxNames::CustomReminders).entries();
        ASSERT_EQ(entries.size(), 1u) << c.what;
        const CustomReminder& r = entries[0].second;
        EXPECT_EQ(entries[0].first, r.id);
        // The id is the creation time in milliseconds followed by three more digits; the division
        // drops those before the comparison.
        EXPECT_EQ(r.id.toLongLong() / 1000, c.now.toMSecsSinceEpoch()) << r.id.toStdString();
        EXPECT_EQ(r.datetime, c.scheduled) << c.what;
        EXPECT_EQ(r.title, QStringLiteral("吃药"));
        EXPECT_TRUE(r.active);
        // The notification id is derived from the creation time in milliseconds, not from the
        // longer stored id.
        EXPECT_EQ(r.notificationId, NotificationService::customReminderId(c.now.toMSecsSinceEpoch()));

        const auto& scheduled = f.t.notifications->scheduled();
        // Must hold before at() below, which throws for a missing key.
        ASSERT_EQ(scheduled.count(r.notificationId), 1u) << c.what;
        const NotificationRequest& n = scheduled.at(r.notificationId);
        EXPECT_EQ(n.when, c.scheduled) << c.what;
        EXPECT_EQ(n.repeat, c.rule) << c.what;
        EXPECT_EQ(n.body, QStringLiteral("吃药"));
    }
}

TEST(ChatTools, SetReminderRefusesPastOneOffsAndUnreadableTimes) {
    Tools f(QDateTime(QDate(2026, 3, 5), QTime(23, 0)));
    EXPECT_EQ(f.runText("set_reminder",
                        {{"title", "体检"}, {"datetime", "2026-03-05T08:00:00"}, {"repeat", "none"}}),
              QStringLiteral(R"({"error":"提醒时间不能是过去的时间"})"));
    // Any other repeat text counts as a one-off here.
    EXPECT_EQ(f.run("set_reminder",
                    {{"title", "体检"}, {"datetime", "2026-03-05T08:00:00"}, {"repeat", "monthly"}}),
              (ordered_json{{"error", "提醒时间不能是过去的时间"}}));
    // Plain words, month 13, a time without a date and an empty text all get the format error, not
    // the one about past times.
    for (const char* text : {"明天早上八点", "2026-13-01T08:00:00", "08:00", ""}) {
        EXPECT_EQ(f.runText("set_reminder", {{"title", "体检"}, {"datetime", text}}),
                  QStringLiteral(R"({"error":"无效的时间格式"})"))
            << text;
    }
    EXPECT_EQ(f.run("set_reminder", {{"datetime", "2026-03-06T08:00:00"}}),
              (ordered_json{{"error", "缺少参数 title"}}));
    // Covers every call so far: a refused reminder leaves neither a stored record nor a
    // notification.
    EXPECT_TRUE(f.reminders().empty());
    EXPECT_TRUE(f.t.notifications->scheduled().empty());

    // An unknown repeat text in the future is stored unchanged and scheduled once.
    f.run("set_reminder", {{"title", "体检"}, {"datetime", "2026-03-06 08:00"}, {"repeat", "monthly"}});
    ASSERT_EQ(f.reminders().size(), 1u);
    EXPECT_EQ(f.reminders()[0].repeat, QStringLiteral("monthly"));
    EXPECT_EQ(f.reminders()[0].datetime, QDateTime(QDate(2026, 3, 6), QTime(8, 0), f.t.clock->timeZone()));
}
