/*
 * Exercises the map forms and derived values of CareContact, CareRecord and Challenge. For each
 * model toMap() is compared as dumped text, so key order is part of the expectation (hence the
 * ordered JSON alias), and its result is fed back through fromMap() to prove the round trip.
 * Further cases erase or damage single keys, which separates the keys that fall back to a default
 * from those that throw FormatError. The ratio and status checks then cover the limits: over the
 * goal, a goal of zero and negative intake.
 */
#include <gtest/gtest.h>

#include "features/community/models/care_contact.h"
#include "features/community/models/care_record.h"
#include "features/community/models/challenge.h"
#include "utils/errors.h"
#include "support/text.h"

using namespace tidelo;
using Json = nlohmann::ordered_json;

namespace {


// Holds just the three texts fromMap() insists on. A discarded value is the marker for leaving the
// key out, because null must stay usable as a stored value of its own.
Json contactMap(Json relationship) {
    Json m{{"id", "u1"}, {"name", "妈妈"}, {"avatarEmoji", "👩"}};
    if (!relationship.is_discarded()) m["relationship"] = relationship;
    return m;
}

}  // namespace

// None of these inputs throws. Matching is case-sensitive, so "Family" ends up as "friend", just
// like null, a number or a missing key.
TEST(CareContact, RelationshipIsNormalisedWhenRead) {
    const std::pair<Json, const char*> cases[] = {
        {Json(Json::value_t::discarded), "friend"},  // missing
        {Json(nullptr), "friend"},
        {"family", "family"},
        {"friend", "friend"},
        {"mom", "family"},
        {"dad", "family"},
        {"partner", "family"},
        {"colleague", "friend"},
        {"Family", "friend"},
        {42, "friend"},
    };
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored.is_discarded() ? std::string("missing") : stored.dump());
        EXPECT_EQ(CareContact::fromMap(contactMap(stored)).relationship, s(expected));
    }
}

// Progress stays within 0 to 1: 2500 of 2000 would be 1.25 and gives 1.0, -50 gives 0.0, and a
// goal of 0 gives 0.0 instead of a division by zero. With that zero goal the status still follows
// the intake, so 300 ml is "inProgress" and not "done". The text shows the real amount, 2500ml,
// uncapped.
TEST(CareContact, ProgressAndStatus) {
    struct Case {
        int goal, drunk;
        double progress;
        const char* status;
        const char* words;
    };
    const Case cases[] = {
        {2000, 2500, 1.0, "done", "✓ 已喝 2500ml"},          {2000, 2000, 1.0, "done", "✓ 已喝 2000ml"},
        {2000, 1700, 0.85, "inProgress", "⚠ 仅喝了 1700ml"}, {2000, 0, 0.0, "notStarted", "⚠ 还没开始喝"},
        {0, 300, 0.0, "inProgress", "⚠ 仅喝了 300ml"},       {0, 0, 0.0, "notStarted", "⚠ 还没开始喝"},
        {2000, -50, 0.0, "notStarted", "⚠ 还没开始喝"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.goal << "/" << c.drunk);
        CareContact contact;
        contact.mockDailyGoalMl = c.goal;
        contact.mockTodayMl = c.drunk;
        EXPECT_DOUBLE_EQ(contact.progress(), c.progress);
        EXPECT_EQ(contact.status(), s(c.status));
        EXPECT_EQ(contact.statusText(), s(c.words));
    }
}

TEST(CareContact, MapFormRoundTripsAndRequiresItsTexts) {
    CareContact c{s("u7"), s("小王"), s("family"), s("👦"), 1800, 900};
    EXPECT_EQ(
        c.toMap().dump(),
        R"({"id":"u7","name":"小王","relationship":"family","avatarEmoji":"👦","mockDailyGoalMl":1800,"mockTodayMl":900})");
    EXPECT_EQ(CareContact::fromMap(c.toMap()), c);

    // A null goal and an absent intake are treated alike: both take their defaults.
    const CareContact defaults = CareContact::fromMap(
        Json{{"id", "u1"}, {"name", "a"}, {"avatarEmoji", "😊"}, {"mockDailyGoalMl", nullptr}});
    EXPECT_EQ(defaults.mockDailyGoalMl, 2000);
    EXPECT_EQ(defaults.mockTodayMl, 0);

    for (const char* key : {"id", "name", "avatarEmoji"}) {
        SCOPED_TRACE(key);
        Json missing = c.toMap();
        missing.erase(key);
        EXPECT_THROW(CareContact::fromMap(missing), FormatError);
        // Starts again from the complete map, so that the wrong type is the sole reason for the
        // throw.
        Json wrong = c.toMap();
        wrong[key] = 5;
        EXPECT_THROW(CareContact::fromMap(wrong), FormatError);
    }
    // A fractional amount is refused, not rounded, although null is accepted for the other amount
    // above.
    Json fractional = c.toMap();
    fractional["mockTodayMl"] = 900.5;
    EXPECT_THROW(CareContact::fromMap(fractional), FormatError);
}

TEST(CareRecord, MapFormWritesLocalWallTimeAndReadsAnyIsoTime) {
    const QTimeZone zone("Asia/Shanghai");
    CareRecord r;
    // The id joins "care_", the epoch milliseconds and the contact id.
    r.id = CareRecord::makeId(1772672400123, s("u1"));
    r.fromLabel = s("你");
    r.toLabel = s("妈妈");
    r.message = s("记得多喝水哦 💧");
    r.sentAt = QDateTime(QDate(2026, 3, 5), QTime(9, 0, 0, 123), zone);
    EXPECT_EQ(r.id, s("care_1772672400123_u1"));
    // sentAt is written without an offset, so the text recovers the same instant only when
    // fromMap() is given the same zone.
    EXPECT_EQ(
        r.toMap().dump(),
        R"({"id":"care_1772672400123_u1","fromLabel":"你","toLabel":"妈妈","message":"记得多喝水哦 💧","sentAt":"2026-03-05T09:00:00.123","isReplied":false,"replyText":null})");
    EXPECT_EQ(CareRecord::fromMap(r.toMap(), zone), r);

    Json other = r.toMap();
    other.erase("isReplied");
    other["replyText"] = "好的";
    // A trailing Z marks UTC. 01:00Z is 09:00 in Shanghai, and the result is expected in the zone
    // passed in, not in UTC.
    other["sentAt"] = "2026-03-05T01:00:00Z";
    const CareRecord read = CareRecord::fromMap(other, zone);
    EXPECT_FALSE(read.isReplied);
    EXPECT_EQ(read.replyText, s("好的"));
    EXPECT_EQ(read.sentAt, QDateTime(QDate(2026, 3, 5), QTime(9, 0), zone));
    EXPECT_EQ(read.sentAt.timeZone(), zone);

    // Digits beyond milliseconds are cut off: .123456 reads as 123 ms.
    other["sentAt"] = "2026-03-05T09:00:00.123456";
    EXPECT_EQ(CareRecord::fromMap(other, zone).sentAt.time().msec(), 123);
    other["sentAt"] = "yesterday";
    EXPECT_THROW(CareRecord::fromMap(other, zone), FormatError);
    other.erase("sentAt");
    EXPECT_THROW(CareRecord::fromMap(other, zone), FormatError);
}

TEST(Challenge, BuiltInsMapFormAndProgressRatio) {
    const QList<Challenge> defaults = Challenge::defaults();
    ASSERT_EQ(defaults.size(), 3);
    EXPECT_EQ(
        defaults[0].toMap().dump(),
        R"({"id":"buddy_plan","title":"搭子计划","description":"邀请好友组队，共同每日达标","emoji":"🤝","durationDays":30,"rewardBadgeId":"buddy_plan","isJoined":false,"currentProgress":0})");
    EXPECT_EQ(
        defaults[1].toMap().dump(),
        R"({"id":"iron_man","title":"铁人挑战","description":"连续 7 天每天 100% 完成","emoji":"🔥","durationDays":7,"rewardBadgeId":"iron_man","isJoined":false,"currentProgress":0})");
    EXPECT_EQ(
        defaults[2].toMap().dump(),
        R"({"id":"early_bird","title":"早起补水","description":"连续 5 天 8 点前喝第一杯","emoji":"🌅","durationDays":5,"rewardBadgeId":"early_bird","isJoined":false,"currentProgress":0})");
    // Relies on equality covering the fields, which complements the text comparison above.
    for (const Challenge& c : defaults) EXPECT_EQ(Challenge::fromMap(c.toMap()), c);

    // Only the user's state is optional here; a missing isJoined reads as false and a null
    // currentProgress as 0.
    Json m = defaults[0].toMap();
    m.erase("isJoined");
    m["currentProgress"] = nullptr;
    const Challenge read = Challenge::fromMap(m);
    EXPECT_FALSE(read.isJoined);
    EXPECT_EQ(read.currentProgress, 0);
    for (const char* key : {"id", "title", "description", "emoji", "durationDays", "rewardBadgeId"}) {
        SCOPED_TRACE(key);
        Json missing = defaults[1].toMap();
        missing.erase(key);
        EXPECT_THROW(Challenge::fromMap(missing), FormatError);
    }

    // 3/30 gives 0.1, 9/7 is capped at 1.0, and a duration of 0 gives 0.0 instead of dividing by
    // zero.
    const std::tuple<int, int, double> ratios[] = {
        {3, 30, 0.1}, {7, 7, 1.0}, {9, 7, 1.0}, {0, 5, 0.0}, {4, 0, 0.0}};
    for (const auto& [progress, duration, ratio] : ratios) {
        Challenge c;
        c.currentProgress = progress;
        c.durationDays = duration;
        EXPECT_DOUBLE_EQ(c.progressRatio(), ratio) << progress << "/" << duration;
    }
}
