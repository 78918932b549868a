/*
 * Pins the JSON form of the stored models and the rules for reading it back. For UserProfile,
 * DrinkLog and DrinkPreset, fromMap fills absent members with defaults and throws FormatError on a
 * wrong type, while toMap writes a fixed member order. The profile words turn stored labels into
 * enum values and back, and the goal test covers the arithmetic behind recommendedGoal.
 */
#include <gtest/gtest.h>

#include "models/drink_log.h"
#include "models/drink_preset.h"
#include "models/profile_words.h"
#include "models/user_profile.h"
#include "utils/errors.h"

using namespace tidelo;

TEST(UserProfile, DefaultsWriteTheFixedFormAndReadBackFromAnEmptyMap) {
    const UserProfile p = UserProfile::fromMap(ordered_json::object());
    EXPECT_EQ(p, UserProfile{});
    // The dump is compared as text, so member order and number form count too: weight is written
    // as 65.0, the goal as a plain integer, and unset coordinates as null instead of being left
    // out.
    EXPECT_EQ(p.toMap().dump(),
              R"({"nickname":"","gender":"男","activityLevel":"久坐","weight":65.0,"dailyGoalMl":2300,)"
              R"("wakeTime":"07:00","bedTime":"23:00","reminderIntervalMin":90,"reminderStyle":"温柔",)"
              R"("notificationsEnabled":true,"onboardingCompleted":false,"cachedLat":null,"cachedLon":null})");
}

TEST(UserProfile, ReadsNumbersAsRealsAndNullsAsDefaults) {
    // Whole numbers are accepted for real members (70 becomes 70.0), null reads as the default,
    // and an unknown member is ignored whatever its type.
    const auto p = UserProfile::fromMap(ordered_json::parse(
        R"({"nickname":"小林","weight":70,"cachedLat":31,"cachedLon":121.5,"dailyGoalMl":null,"unknown":[1]})"));
    EXPECT_EQ(p.nickname, QStringLiteral("小林"));
    EXPECT_DOUBLE_EQ(p.weight, 70.0);
    EXPECT_EQ(p.dailyGoalMl, 2300);
    // Must stop the test on failure, because the next checks dereference the optional.
    ASSERT_TRUE(p.cachedLat && p.cachedLon);
    EXPECT_DOUBLE_EQ(*p.cachedLat, 31.0);
    const std::string written = p.toMap().dump();
    EXPECT_NE(written.find(R"("weight":70.0)"), std::string::npos) << written;
    EXPECT_NE(written.find(R"("cachedLat":31.0,"cachedLon":121.5)"), std::string::npos) << written;
    EXPECT_EQ(UserProfile::fromMap(p.toMap()), p);
}

TEST(UserProfile, RejectsAMemberOfTheWrongTypeAsAWhole) {
    // Nothing is converted: a numeric string is not a number, 2300.5 is not a whole number, and 1
    // is not a boolean. One bad member rejects the entire map, and so does a top level that is not
    // an object.
    const char* cases[] = {
        R"({"dailyGoalMl":"2300"})",        R"({"dailyGoalMl":2300.5})",
        R"({"reminderIntervalMin":true})",  R"({"nickname":5})",
        R"({"notificationsEnabled":"yes"})", R"({"weight":"65"})",
        R"({"cachedLat":"31.2"})",          R"({"onboardingCompleted":1})",
        R"([1,2])",
    };
    for (const char* text : cases)
        EXPECT_THROW(UserProfile::fromMap(ordered_json::parse(text)), FormatError) << text;
}

TEST(UserProfile, RecommendedGoalRoundsHalvesAwayFromZeroAndClamps) {
    // The goal is 35 ml per kg, held between 1500 and 4000: 65 gives 2275, 40 gives 1400 and is
    // raised to 1500, 120 gives 4200 and is cut to 4000. 43.1 gives 1508.5, which rounds up to
    // 1509. NaN must land on the lower bound.
    const std::pair<double, int> cases[] = {{40, 1500}, {65, 2275}, {80, 2800},  {120, 4000},
                                            {43.1, 1509}, {114.3, 4000}, {std::nan(""), 1500}};
    for (const auto& [weight, goal] : cases) {
        UserProfile p;
        p.weight = weight;
        EXPECT_EQ(p.recommendedGoal(), goal) << weight;
    }
}

// The stored labels read back to the words they name, and every word writes its own label again;
// the screens' alternative wordings and unknown texts read as the documented words.
TEST(ProfileWords, LabelsReadBackAndUnknownTextsTakeTheDefault) {
    for (const Gender g : kGenders) EXPECT_EQ(genderOf(label(g)), g);
    for (const ActivityLevel a : kActivityLevels) EXPECT_EQ(activityLevelOf(label(a)), a);
    for (const ReminderStyle r : kReminderStyles) EXPECT_EQ(reminderStyleOf(label(r)), r);
    EXPECT_EQ(labels(kActivityLevels), (QStringList{"久坐", "轻度", "中度", "高强度"}));
    // Reading is many to one: this wording is not among the labels listed above, so writing the
    // value again gives the standard label instead.
    EXPECT_EQ(activityLevelOf(QStringLiteral("中等")), ActivityLevel::moderate);
    EXPECT_EQ(activityLevelOf(QStringLiteral("较多")), ActivityLevel::intense);
    EXPECT_EQ(activityLevelOf(QStringLiteral("散步")), ActivityLevel::sedentary);
    EXPECT_EQ(genderOf(QString()), Gender::male);
    EXPECT_EQ(reminderStyleOf(QStringLiteral("严厉")), ReminderStyle::gentle);
}

TEST(DrinkRecords, MapFormsAndDefaults) {
    const DrinkLog log{QStringLiteral("08:05"), QStringLiteral("☕"), QStringLiteral("咖啡"), 300};
    EXPECT_EQ(log.toMap().dump(), R"({"time":"08:05","icon":"☕","description":"咖啡","ml":300})");
    EXPECT_EQ(DrinkLog::fromMap(log.toMap()), log);
    // The two records differ in their default amount: a log without one counts as 0 ml, a preset
    // as 250 ml.
    EXPECT_EQ(DrinkLog::fromMap(ordered_json::object()), (DrinkLog{"", QStringLiteral("💧"), "", 0}));

    const DrinkPreset onlyName = DrinkPreset::fromMap(ordered_json::parse(R"({"name":"保温杯"})"));
    EXPECT_EQ(onlyName, (DrinkPreset{QStringLiteral("💧"), QStringLiteral("保温杯"), 250}));
    EXPECT_EQ(onlyName.toMap().dump(), R"({"icon":"💧","name":"保温杯","ml":250})");
    EXPECT_THROW(DrinkPreset::fromMap(ordered_json::parse(R"({"ml":"250"})")), FormatError);
    EXPECT_THROW(DrinkLog::fromMap(ordered_json::parse(R"("08:00")")), FormatError);
}
