#pragma once

#include <QString>

namespace tidelo {

// Record type ids are part of the stored format: never renumber them.
namespace TypeIds {
inline constexpr int MemoryFact = 0;
inline constexpr int SessionSummary = 1;
inline constexpr int CustomReminder = 2;
inline constexpr int TodayPlan = 3;
}  // namespace TypeIds

namespace BoxNames {
inline const QString MemoryFacts = QStringLiteral("memory_facts");
inline const QString SessionSummaries = QStringLiteral("session_summaries");
inline const QString CustomReminders = QStringLiteral("custom_reminders");
inline const QString TodayPlans = QStringLiteral("today_plans");
}  // namespace BoxNames

class ObjectStore;

// Registers the four record adapters (ids 0 to 3, in that order) and opens their boxes.
void setUpObjectStore(ObjectStore& store);

}  // namespace tidelo
