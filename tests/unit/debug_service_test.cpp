/*
 * Exercises the debug page's operations on a temporary store with a fixed clock, comparing the
 * exact texts they return and then the stored keys they leave behind. Most operations share one
 * table: DebugFixture loads the profile, seed() fills the drink queues, and each OperationCase
 * adjusts that state, runs one operation and inspects its effect. Since the store starts the same
 * way for every row, expected totals can be traced back to the seeded amounts. Separate tests
 * cover the preference dump, the provider snapshot, the archiving of a finished day and the
 * platform information.
 */
#include "services/debug_service.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSysInfo>
#include <functional>
#include <vector>

#include "support/coro.h"
#include "support/temp_core.h"

using namespace tidelo;

TEST(DebugService, DumpOfAnEmptyStoreAndOfCredentials) {
    test::TempCore t;
    TestResult r = t.core->debug().dumpAllPrefs();
    EXPECT_EQ(r.status, TestStatus::success);
    EXPECT_EQ(r.message, QStringLiteral("共 0 个键值"));
    EXPECT_EQ(r.detail, QStringLiteral("{}"));
    EXPECT_EQ(r.formattedTime(), QStringLiteral("09:00:00"));

    auto& prefs = t.core->prefs();
    // Credentials must never show in a dump. The three values differ in length but print as the
    // same six stars, so not even the length can be read off.
    prefs.setString(QStringLiteral("deepseek_api_key"), QStringLiteral("sk-very-secret-0001"));
    prefs.setString(QStringLiteral("backend_access_token"), QStringLiteral("eyJ.secret.0002"));
    prefs.setString(QStringLiteral("backend_refresh_token"), QStringLiteral("refresh-secret-0003"));
    prefs.setInt(QStringLiteral("today_ml"), 250);
    // A whole number stored as a double has to print as 2.0, so that its type stays visible beside
    // the integer 250.
    prefs.setDouble(QStringLiteral("ratio"), 2.0);
    prefs.setBool(QStringLiteral("ai_use_backend_proxy"), true);
    prefs.setStringList(QStringLiteral("tags"), {QStringLiteral("甲"), QStringLiteral("b")});
    r = t.core->debug().dumpAllPrefs();
    EXPECT_EQ(r.message, QStringLiteral("共 7 个键值"));
    EXPECT_EQ(*r.detail, QStringLiteral(R"({
  "ai_use_backend_proxy": true,
  "backend_access_token": "******",
  "backend_refresh_token": "******",
  "deepseek_api_key": "******",
  "ratio": 2.0,
  "tags": [
    "甲",
    "b"
  ],
  "today_ml": 250
})"));
}

TEST(DebugService, ProviderSnapshotWritesDayNumbersAsTexts) {
    test::TempCore t;
    auto& user = t.core->user();
    test::await(user.loadProfile());
    test::await(user.addDrink(300, QStringLiteral("咖啡"), QStringLiteral("☕")));
    const TestResult r = t.core->debug().inspectProviderState(user);
    EXPECT_EQ(r.status, TestStatus::success);
    EXPECT_EQ(r.message, QStringLiteral("Provider状态正常"));
    // The ordered variant keeps the keys as they stand in the text, so the list below checks their
    // order as well as their presence. The default nlohmann type would sort them.
    const auto json = nlohmann::ordered_json::parse(r.detail->toStdString());
    std::vector<std::string> keys;
    for (const auto& [k, v] : json.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"profile", "todayMl", "progress", "remainingMl", "streakDays",
                                              "logsCount", "logs", "monthlyHits"}));
    EXPECT_EQ(json["profile"].size(), 9u);
    // Compared as text because 65 and 65.0 are equal as JSON numbers, and the snapshot has to keep
    // the decimal.
    EXPECT_EQ(json["profile"]["weight"].dump(), "65.0");
    EXPECT_EQ(json["todayMl"], 300);
    // The 300 ml drink leaves 2000 ml, so the goal in this profile is 2300 ml.
    EXPECT_EQ(json["remainingMl"], 2000);
    EXPECT_EQ(json["logs"].dump(), R"([{"time":"09:00","ml":300,"icon":"☕"}])");
    // JSON object names are strings, so the integer day 5 has to become "5". The entry holds the
    // day's amount, not a yes or no.
    EXPECT_EQ(json["monthlyHits"].dump(), R"({"5":300})");
}

namespace {

using Json = nlohmann::ordered_json;

// Builds one queue entry in its stored JSON form. The time is in UTC: 00:30 here appears as 08:30
// in the failed queue's listing, eight hours ahead.
QString pendingEntry(const QString& id, int ml, int retries) {
    return QString::fromStdString(Json{
        {"localId", id.toStdString()},
        {"ml", ml},
        {"icon", "💧"},
        {"description", "白水"},
        {"loggedAt", "2026-03-05T00:30:00.000Z"},
        {"retryCount", retries},
        {"lastAttemptAt", nullptr}}.dump());
}

struct DebugFixture {
    test::TempCore t;
    AppCore& core() { return *t.core; }
    UserProvider& user() { return t.core->user(); }
    PreferenceStore& prefs() { return t.core->prefs(); }
    RecordingNotificationBackend& notifications() { return *t.notifications; }

    DebugFixture() {
        // Notifications are initialised here so that cases can schedule, show or cancel at once; a
        // case that needs a refusal or an error switches the recording backend over in its setUp.
        test::await(core().notifications().init());
        test::await(user().loadProfile());
    }
    // One drink of 300 ml at 09:00, one queued upload and two given up.
    // Two drinks wait for the backend (the one recorded here, in the outbox, and one in the
    // queue of an earlier version), two were refused.
    void seed() {
        // Recorded without a session, so this drink cannot be uploaded and stays in the outbox.
        test::await(user().addDrink(300, QStringLiteral("咖啡"), QStringLiteral("☕")));
        prefs().setStringList(QStringLiteral("pending_drink_logs_v2"),
                              {pendingEntry(QStringLiteral("local_1"), 200, 0)});
        // The retry counts 5 and 6 differ so that the listing shows which entry each came from,
        // and so that resetting them to 0 can be noticed.
        prefs().setStringList(QStringLiteral("failed_drink_logs"),
                              {pendingEntry(QStringLiteral("local_2"), 150, 5),
                               pendingEntry(QStringLiteral("local_3"), 350, 6)});
    }
};

// One row of the table. setUp runs after seed() and may undo part of it, run performs the
// operation, and effect looks at the store afterwards.
struct OperationCase {
    const char* name;
    std::function<void(DebugFixture&)> setUp;
    std::function<TestResult(DebugFixture&)> run;
    TestStatus status;
    QString message;
    // Left unset, it still demands some non-empty text; this is for failures whose wording comes
    // from a lower layer.
    std::optional<QString> detail;  // compared when set; "-" for "no detail"
    std::function<void(DebugFixture&)> effect;
};

}  // namespace

// Each operation on a real store: its result texts and what it changed.
TEST(DebugService, OperationsReportTheirResultAndChangeTheStore) {
    const auto none = [](DebugFixture&) {};
    const std::vector<OperationCase> cases = {
        {"clear today's data", none, [](DebugFixture& f) { return f.core().debug().clearTodayData(); },
         TestStatus::success, QStringLiteral("今日数据已清除"), QStringLiteral("-"),
         [](DebugFixture& f) {
             // Clearing removes the keys altogether, unlike the reset in the next case, which
             // writes them back with zero values.
             for (const char* key : {"today_ml", "today_logs", "today_date"})
                 EXPECT_FALSE(f.prefs().contains(QString::fromLatin1(key))) << key;
             EXPECT_EQ(f.prefs().getString(QStringLiteral("monthly_hits_2026_3")), QStringLiteral("{}"))
                 << "today leaves the month too";
         }},
        {"reset today's intake", none,
         [](DebugFixture& f) { return test::await(f.core().debug().resetTodayIntake(f.user())); },
         TestStatus::success, QStringLiteral("今日饮水数据已清空"), QStringLiteral("-"),
         [](DebugFixture& f) {
             // The keys stay, holding an empty day dated today. The month loses its entry for day
             // 5, which was the only one, and so becomes an empty object.
             EXPECT_EQ(f.prefs().getInt(QStringLiteral("today_ml")), 0);
             EXPECT_EQ(f.prefs().getString(QStringLiteral("today_logs")), QStringLiteral("[]"));
             EXPECT_EQ(f.prefs().getString(QStringLiteral("today_date")), QStringLiteral("2026-03-05"));
             EXPECT_EQ(f.prefs().getString(QStringLiteral("monthly_hits_2026_3")), QStringLiteral("{}"));
             EXPECT_EQ(f.user().todayMl(), 0) << "the controller is reloaded";
             EXPECT_TRUE(f.user().monthlyHits().isEmpty());
         }},
        {"test drink", none, [](DebugFixture& f) { return test::await(f.core().debug().addTestDrink(f.user())); },
         TestStatus::success, QStringLiteral("已添加 250ml 测试饮水"), QStringLiteral("当前总计: 550ml"),
         [](DebugFixture& f) {
             // The 300 ml seeded plus the 250 ml test drink.
             EXPECT_EQ(f.prefs().getInt(QStringLiteral("today_ml")), 550);
             EXPECT_TRUE(
                 f.prefs()
                     .getString(QStringLiteral("today_logs"))
                     ->endsWith(QStringLiteral(
                         R"({"time":"09:00","icon":"🧪","description":"测试饮水","ml":250}])")));
         }},
        {"pending queue", none, [](DebugFixture& f) { return f.core().debug().inspectPendingQueue(); },
         TestStatus::info, QStringLiteral("待同步: 2, 失败: 2"), QStringLiteral(R"({
  "lastSyncAt": null,
  "pendingCount": 2,
  "failedCount": 2,
  "isAuthenticated": false,
  "deviceId": null
})"),
         none},
        {"failed queue", none, [](DebugFixture& f) { return f.core().debug().inspectFailedQueue(); },
         TestStatus::info, QStringLiteral("失败队列: 2 条"),
         QStringLiteral(
             "2026-03-05 08:30  💧 白水 150ml  已尝试 5 次\n2026-03-05 08:30  💧 白水 350ml  已尝试 6 次"),
         none},
        {"empty failed queue", [](DebugFixture& f) { f.prefs().remove(QStringLiteral("failed_drink_logs")); },
         [](DebugFixture& f) { return f.core().debug().inspectFailedQueue(); }, TestStatus::info,
         QStringLiteral("失败队列为空"), QStringLiteral("-"), none},
        {"upload the failed drinks again (no session: they wait in the queue)", none,
         [](DebugFixture& f) { return test::await(f.core().debug().retryFailedQueue()); }, TestStatus::info,
         QStringLiteral("已重新上传 2 条: skipped"), QStringLiteral("待同步: 4, 失败: 0"),
         [](DebugFixture& f) {
             // The limit of 10 is above the four drinks expected, so an extra one would show in
             // the size. Index 2 is the second refused drink, stored with 6 attempts; its count
             // has to be back at 0.
             const QList<PendingLogItem> pending = DrinkOutbox(f.prefs()).oldest(10, QTimeZone::utc());
             // Inside a lambda this leaves only the lambda. It protects the index reads below, and
             // the loop still goes on to the next case.
             ASSERT_EQ(pending.size(), 4);
             // The recorded drink, the two put back, then the earlier version's queue moved in.
             EXPECT_EQ(pending[2].ml, 350);
             EXPECT_EQ(pending[2].retryCount, 0) << "a fresh count";
             EXPECT_EQ(pending[3].ml, 200);
         }},
        {"clear the failed queue", none,
         [](DebugFixture& f) { return test::await(f.core().debug().clearFailedQueue()); }, TestStatus::success,
         QStringLiteral("失败队列已清空"), QStringLiteral("-"),
         [](DebugFixture& f) {
             EXPECT_EQ(f.core().drinkSync().failedCount(), 0);
             EXPECT_EQ(f.core().drinkSync().pendingCount(), 2) << "the upload queue is not touched";
         }},
        {"manual sync without a session", none,
         [](DebugFixture& f) { return test::await(f.core().debug().triggerManualSync(f.user())); },
         TestStatus::info, QStringLiteral("同步完成: skipped"), QStringLiteral("待同步: 2, 失败: 2"), none},
        {"permission granted", none,
         [](DebugFixture& f) { return test::await(f.core().debug().checkNotificationPermission()); },
         TestStatus::success, QStringLiteral("通知权限已授权"), QStringLiteral("可以正常发送通知"), none},
        {"permission refused", [](DebugFixture& f) { f.notifications().setPermission(false); },
         [](DebugFixture& f) { return test::await(f.core().debug().checkNotificationPermission()); },
         TestStatus::failure, QStringLiteral("通知权限未授权"), QStringLiteral("请在系统设置中开启通知权限"),
         none},
        {"permission check failing", [](DebugFixture& f) { f.notifications().setFailing(true); },
         [](DebugFixture& f) { return test::await(f.core().debug().checkNotificationPermission()); },
         TestStatus::failure, QStringLiteral("检查权限失败"), std::nullopt, none},
        {"immediate notification", none,
         [](DebugFixture& f) {
             return test::await(f.core().debug().showImmediateTestNotification(QStringLiteral("活泼")));
         },
         TestStatus::success, QStringLiteral("已发送测试通知 (活泼)"), QStringLiteral("请查看系统通知栏"),
         [](DebugFixture& f) {
             ASSERT_EQ(f.notifications().shown().size(), 1u);
             EXPECT_EQ(f.notifications().shown()[0].id, NotificationService::kTestId);
             // The style has several possible messages, so the check is that the body is one of
             // them, not which one.
             EXPECT_TRUE(NotificationService::messagesForStyle(QStringLiteral("活泼"))
                             .contains(f.notifications().shown()[0].body));
         }},
        {"immediate notification without a notification service",
         [](DebugFixture& f) { f.notifications().setFailing(true); },
         [](DebugFixture& f) {
             // The detail expected below has two lines: the service's own explanation, then the
             // error raised by the backend.
             return test::await(f.core().debug().showImmediateTestNotification(QStringLiteral("温柔")));
         },
         TestStatus::failure, QStringLiteral("发送通知失败"),
         NotificationService::kNoServiceMessage + QStringLiteral("\nnotification service unavailable"), none},
        {"seven days of reminders", none,
         [](DebugFixture& f) { return test::await(f.core().debug().scheduleTestReminders(f.user().profile())); },
         TestStatus::success, QStringLiteral("已调度7天提醒通知"),
         QStringLiteral("时间范围: 07:00 ~ 23:00\n间隔: 90分钟\n风格: 温柔"),
         [](DebugFixture& f) { EXPECT_FALSE(f.notifications().scheduled().empty()); }},
        {"scheduling failing", [](DebugFixture& f) { f.notifications().setFailing(true); },
         [](DebugFixture& f) { return test::await(f.core().debug().scheduleTestReminders(f.user().profile())); },
         TestStatus::failure, QStringLiteral("调度失败"), std::nullopt, none},
        {"cancel every notification",
         [](DebugFixture& f) { test::await(f.core().debug().scheduleTestReminders(f.user().profile())); },
         [](DebugFixture& f) { return test::await(f.core().debug().cancelAllNotifications()); },
         TestStatus::success, QStringLiteral("已取消所有调度通知"), QStringLiteral("-"),
         [](DebugFixture& f) { EXPECT_TRUE(f.notifications().scheduled().empty()); }},
        {"cancelling failing", [](DebugFixture& f) { f.notifications().setFailing(true); },
         [](DebugFixture& f) { return test::await(f.core().debug().cancelAllNotifications()); },
         TestStatus::failure, QStringLiteral("取消失败"), std::nullopt, none},
        {"damaged today's logs",
         [](DebugFixture& f) { f.prefs().setString(QStringLiteral("today_logs"), QStringLiteral("{")); },
         [](DebugFixture& f) { return test::await(f.core().debug().addTestDrink(f.user())); }, TestStatus::failure,
         QStringLiteral("添加失败"), std::nullopt,
         [](DebugFixture& f) {
             // The unreadable list must survive the failed add; writing a fresh list over it would
             // lose whatever could still be recovered.
             EXPECT_EQ(f.prefs().getString(QStringLiteral("today_logs")), QStringLiteral("{"));
         }},
    };
    for (const OperationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, so no operation sees what an earlier one changed and rows can
        // be added or moved freely.
        DebugFixture f;
        f.seed();
        // Must follow seed(): the "empty failed queue" case removes a key that seeding has just
        // written.
        c.setUp(f);
        const TestResult r = c.run(f);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.message, c.message) << r.detail.value_or(QString()).toStdString();
        // The marker is tested before the plain comparison, as otherwise "-" would be taken for
        // expected text. An unset detail does not equal the marker and is also false in the next
        // test, so it reaches the last branch.
        if (c.detail == QStringLiteral("-")) {
            EXPECT_FALSE(r.detail.has_value());
        } else if (c.detail) {
            EXPECT_EQ(r.detail, c.detail);
        } else {
            EXPECT_FALSE(r.detail.value_or(QString()).isEmpty()) << "a failure carries the error's text";
        }
        EXPECT_EQ(r.formattedTime(), QStringLiteral("09:00:00"));
        c.effect(f);
    }
}

// Clearing today never drops a finished day: one still filed under today's keys is archived first.
TEST(DebugService, ClearingTodayArchivesAFinishedDayFirst) {
    // Both ways of emptying today have to archive first, so both run the same checks.
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset today's intake" : "clear today's data");
        DebugFixture f;
        f.seed();  // 300 ml on March 5
        // From 09:00 on March 5 to 09:00 on March 6. Nothing reloads the user in between, so
        // today's keys still hold the 300 ml of the 5th when the operation starts.
        f.t.clock->advanceMs(24LL * 3600 * 1000);
        const TestResult r = reset ? test::await(f.core().debug().resetTodayIntake(f.user()))
                                   : f.core().debug().clearTodayData();
        EXPECT_EQ(r.status, TestStatus::success);
        EXPECT_EQ(f.prefs().getInt(QStringLiteral("history_2026-03-05")), 300);
        // The month keeps day 5 here, whereas clearing on the same day leaves {}: only a day that
        // is still running is taken out of the month.
        EXPECT_EQ(f.prefs().getString(QStringLiteral("monthly_hits_2026_3")), QStringLiteral(R"({"5":300})"));
    }
}

TEST(DebugService, PlatformInfoDescribesThisMachine) {
    DebugFixture f;
    const Json info = f.core().debug().platformInfo();
    std::vector<std::string> keys;
    for (const auto& [k, v] : info.items()) {
        keys.push_back(k);
        // Flags and sizes are texts too, which is why the checks below compare with "true" and
        // "false" instead of booleans.
        EXPECT_TRUE(v.is_string()) << k;
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"platform", "osVersion", "kernel", "cpuArchitecture", "isWeb",
                                              "isAndroid", "isIOS", "isMacOS", "isWindows", "isLinux",
                                              "qtVersion", "notificationBackend", "dataDir", "storeFile",
                                              "storeSize", "schemaVersion"}));
    // Reads one entry as text. The key has to be among those listed above, because info is const
    // and [] cannot add a missing one.
    const auto text = [&](const char* key) { return QString::fromStdString(info[key].get<std::string>()); };
#if defined(Q_OS_LINUX)
    EXPECT_EQ(text("platform"), QStringLiteral("Linux"));
    EXPECT_EQ(text("isLinux"), QStringLiteral("true"));
    EXPECT_EQ(text("isMacOS"), QStringLiteral("false"));
#elif defined(Q_OS_MACOS)
    EXPECT_EQ(text("platform"), QStringLiteral("macOS"));
    EXPECT_EQ(text("isMacOS"), QStringLiteral("true"));
#endif
    EXPECT_EQ(text("isWeb"), QStringLiteral("false"));
    EXPECT_EQ(text("osVersion"), QSysInfo::prettyProductName());
    EXPECT_EQ(text("kernel"), QSysInfo::kernelType() + u' ' + QSysInfo::kernelVersion());
    EXPECT_EQ(text("qtVersion"), QString::fromLatin1(qVersion()));
    EXPECT_EQ(text("notificationBackend"), QStringLiteral("内存记录（测试）"));
    EXPECT_EQ(text("dataDir"), f.t.dir.path());
    EXPECT_EQ(text("storeFile"), f.t.dir.filePath(QStringLiteral("tidelo.db")));
    EXPECT_EQ(text("schemaVersion"), QString::number(Database::kSchemaVersion));
    // SQLite keeps recent writes in the -wal file until a checkpoint, so the main file alone would
    // give too small a figure. QFileInfo reports 0 for a file that does not exist, so the sum also
    // holds without a -wal file.
    const qint64 bytes = QFileInfo(f.t.dir.filePath(QStringLiteral("tidelo.db"))).size() +
                         QFileInfo(f.t.dir.filePath(QStringLiteral("tidelo.db-wal"))).size();
    EXPECT_GT(bytes, 0);
    // Only the exact byte count in parentheses is compared; the readable size before it is left
    // open. Nothing may write to the store between platformInfo() and this point, or the two
    // counts would differ.
    EXPECT_TRUE(text("storeSize").endsWith(QStringLiteral("(%1 字节)").arg(bytes)))
        << text("storeSize").toStdString();
}
