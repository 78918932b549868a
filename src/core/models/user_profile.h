#pragma once

#include <QString>
#include <array>
#include <optional>

#include "models/json_fields.h"

namespace tidelo {

// The water a body weight calls for, before any rounding or bounds: 35 ml per kilogram.
constexpr double waterForWeight(double weightKg) { return weightKg * 35.0; }

// The reminder intervals a person can choose, in minutes, in the order the screens list them.
inline constexpr std::array<int, 4> kReminderIntervals{30, 60, 90, 120};
// An interval's label, "30分钟", "1小时", "1.5小时", "2小时"; with `spaced` a space before the unit
// ("1.5 小时", as the onboarding's chips read). An interval not in the list reads as the last one.
QString reminderIntervalLabel(int minutes, bool spaced = false);

// Who the user is, the daily goal and the reminder settings. Stored under "user_profile" as the
// JSON of toMap() and mirrored to the backend in the same form.
struct UserProfile {
    QString nickname;
    QString gender = QStringLiteral("男");
    QString activityLevel = QStringLiteral("久坐");
    double weight = 65.0;  // kg
    int dailyGoalMl = 2300;
    QString wakeTime = QStringLiteral("07:00");
    QString bedTime = QStringLiteral("23:00");
    int reminderIntervalMin = 90;
    QString reminderStyle = QStringLiteral("温柔");
    bool notificationsEnabled = true;
    bool onboardingCompleted = false;
    std::optional<double> cachedLat;
    std::optional<double> cachedLon;

    // Members in the fixed order; "weight" always a JSON real (65.0), absent coordinates as null.
    ordered_json toMap() const;
    // Missing or null members take the defaults; a member of the wrong type throws FormatError.
    static UserProfile fromMap(const ordered_json& map);

    // weight × 35, halves away from zero, clamped to 1500–4000 ml.
    int recommendedGoal() const;

    bool operator==(const UserProfile&) const = default;
};

}  // namespace tidelo
