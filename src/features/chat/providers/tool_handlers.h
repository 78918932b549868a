#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <optional>
#include <vector>

#include "features/chat/services/function_registry.h"

namespace tidelo {

class Clock;
class MemoryService;
class NotificationService;
class ObjectStore;
class UserProvider;

// The assistant's tools, grouped by what they act on. Handlers keep the references they were made
// with and read the current state at every call; they never show anything to the user.

// "add_drink"
std::vector<FunctionDefinition> createDrinkTools(UserProvider& user);
// "get_today_progress", "get_user_profile", "update_daily_goal"
std::vector<FunctionDefinition> createProfileTools(UserProvider& user);
// "get_weather", "get_daily_recommendation"
std::vector<FunctionDefinition> createWeatherTools(UserProvider& user);
// "save_health_note"
std::vector<FunctionDefinition> createMemoryTools(MemoryService& memory, const Clock& clock);
// "set_reminder"
std::vector<FunctionDefinition> createReminderTools(ObjectStore& objects, NotificationService& notifications,
                                                    const Clock& clock);

namespace tools {

// The model's time text ("2026-03-05T08:00:00", with or without seconds, fractions, "Z" or an
// offset; a space may stand for the "T"; a bare date means its midnight) as a time in `zone`.
// A text without zone is wall time in `zone`. nullopt when it does not parse.
std::optional<QDateTime> parseModelDateTime(const QString& text, const QTimeZone& zone);

// When a reminder asked for at `requested` should first fire, seen at `now`: a future time as it
// is; a past "daily" one at its time of day today, else tomorrow; a past "weekly" one at its weekday
// and time of day this week, else next week. nullopt for a past one-off reminder.
std::optional<QDateTime> firstReminderTime(const QDateTime& requested, const QString& repeat,
                                           const QDateTime& now);

}  // namespace tools

}  // namespace tidelo
