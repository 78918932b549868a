#include <gtest/gtest.h>

#include "features/debug/services/debug_service.h"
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
    prefs.setString(QStringLiteral("deepseek_api_key"), QStringLiteral("sk-very-secret-0001"));
    prefs.setString(QStringLiteral("backend_access_token"), QStringLiteral("eyJ.secret.0002"));
    prefs.setString(QStringLiteral("backend_refresh_token"), QStringLiteral("refresh-secret-0003"));
    prefs.setInt(QStringLiteral("today_ml"), 250);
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
    const auto json = nlohmann::ordered_json::parse(r.detail->toStdString());
    std::vector<std::string> keys;
    for (const auto& [k, v] : json.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"profile", "todayMl", "progress", "remainingMl", "streakDays",
                                              "logsCount", "logs", "monthlyHits"}));
    EXPECT_EQ(json["profile"].size(), 9u);
    EXPECT_EQ(json["profile"]["weight"].dump(), "65.0");
    EXPECT_EQ(json["todayMl"], 300);
    EXPECT_EQ(json["remainingMl"], 2000);
    EXPECT_EQ(json["logs"].dump(), R"([{"time":"09:00","ml":300,"icon":"☕"}])");
    EXPECT_EQ(json["monthlyHits"].dump(), R"({"5":300})");
}
