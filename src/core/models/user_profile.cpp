/*
 * Converts the user profile to and from its stored JSON map, and derives the recommended daily
 * goal and the interval labels from it. toMap and fromMap must use the same member names, since a
 * name that differs would quietly read as the default.
 */
#include "models/user_profile.h"

#include <cmath>

namespace tidelo {

using namespace jsonfield;

namespace {

// Writes an explicit null, so the member stays in the map even when there is no value.
ordered_json optionalNumber(const std::optional<double>& v) { return v ? ordered_json(*v) : ordered_json(nullptr); }

}  // namespace

ordered_json UserProfile::toMap() const {
    ordered_json m = ordered_json::object();
    m["nickname"] = str(nickname);
    m["gender"] = str(gender);
    m["activityLevel"] = str(activityLevel);
    m["weight"] = weight;  // a double: nlohmann writes 65.0, never 65
    m["dailyGoalMl"] = dailyGoalMl;
    m["wakeTime"] = str(wakeTime);
    m["bedTime"] = str(bedTime);
    m["reminderIntervalMin"] = reminderIntervalMin;
    m["reminderStyle"] = str(reminderStyle);
    m["notificationsEnabled"] = notificationsEnabled;
    m["onboardingCompleted"] = onboardingCompleted;
    m["cachedLat"] = optionalNumber(cachedLat);
    m["cachedLon"] = optionalNumber(cachedLon);
    return m;
}

UserProfile UserProfile::fromMap(const ordered_json& map) {
    expectObject(map, "user_profile");
    // A default-built profile supplies the fallbacks, so the defaults are set only in the struct's
    // initialisers. The coordinates have no fallback and stay empty when absent.
    const UserProfile d;
    UserProfile p;
    p.nickname = text(map, "nickname", d.nickname);
    p.gender = text(map, "gender", d.gender);
    p.activityLevel = text(map, "activityLevel", d.activityLevel);
    p.weight = real(map, "weight", d.weight);
    p.dailyGoalMl = integer(map, "dailyGoalMl", d.dailyGoalMl);
    p.wakeTime = text(map, "wakeTime", d.wakeTime);
    p.bedTime = text(map, "bedTime", d.bedTime);
    p.reminderIntervalMin = integer(map, "reminderIntervalMin", d.reminderIntervalMin);
    p.reminderStyle = text(map, "reminderStyle", d.reminderStyle);
    p.notificationsEnabled = boolean(map, "notificationsEnabled", d.notificationsEnabled);
    p.onboardingCompleted = boolean(map, "onboardingCompleted", d.onboardingCompleted);
    p.cachedLat = optionalReal(map, "cachedLat");
    p.cachedLon = optionalReal(map, "cachedLon");
    return p;
}

int UserProfile::recommendedGoal() const {
    // std::round rounds halves away from zero (43.1 kg -> 1508.5 -> 1509). A non-number weight
    // falls to the lower bound rather than into an undefined conversion.
    const double ml = std::round(waterForWeight(weight));
    // The negated >= is what catches NaN, since any comparison with NaN is false; a plain ml <
    // 1500.0 would let it through to the cast. 40 kg gives 1400 and returns 1500; 120 kg gives
    // 4200 and returns 4000.
    if (!(ml >= 1500.0)) return 1500;
    if (ml > 4000.0) return 4000;
    return static_cast<int>(ml);
}

QString reminderIntervalLabel(int minutes, bool spaced) {
    const QString gap = spaced ? QStringLiteral(" ") : QString();
    switch (minutes) {
    case 30: return QStringLiteral("30") + gap + QStringLiteral("分钟");
    case 60: return QStringLiteral("1") + gap + QStringLiteral("小时");
    case 90: return QStringLiteral("1.5") + gap + QStringLiteral("小时");
    // Covers 120 as well as values outside the list, so 45 also reads as two hours.
    default: return QStringLiteral("2") + gap + QStringLiteral("小时");
    }
}

}  // namespace tidelo
