#pragma once

#include <QString>
#include <optional>

#include "models/json_fields.h"

namespace tidelo {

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
