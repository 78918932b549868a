#pragma once

#include <QString>
#include <optional>

#include "models/weather_data.h"
#include "utils/goal_predictor.h"

namespace tidelo {

class Clock;
class MemoryService;
class UserProvider;

// The system message that opens every chat request: the assistant's persona and tool rules, and a
// snapshot of the user (profile, today, weather, long-term memory, recent session summaries).
// Rebuilt for every request, so later steps of one answer see what earlier tool calls changed.
class SystemPromptBuilder {
public:
    SystemPromptBuilder() = delete;

    // Reads every value once, and the clock once for the status heading.
    static QString build(const std::optional<GoalPrediction>& prediction, const UserProvider& user,
                         const std::optional<WeatherData>& weather, const MemoryService& memory,
                         const Clock& clock);

    // A real number in its shortest form that always shows a fraction: 60.0, 23.45.
    static QString realText(double value);
};

}  // namespace tidelo
