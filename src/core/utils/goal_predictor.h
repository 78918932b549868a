#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "models/weather_data.h"

namespace tidelo {

// A suggested daily goal with the adjustments that raised it (label, fraction) in the order applied.
struct GoalPrediction {
    struct Factor {
        QString label;    // e.g. "炎热(>30°C)"
        double fraction;  // e.g. 0.15 for +15 %
        bool operator==(const Factor&) const = default;
    };

    int goalMl = 0;  // 1500–5000
    QList<Factor> factors;
    QString explanation;
};

// Weight × 35 ml, raised step by step (compounding) by heat, dry air, UV and exercise.
class GoalPredictor {
public:
    GoalPredictor() = delete;

    // Pure; never fails. Without a weather snapshot only the activity adjustment can apply.
    static GoalPrediction predict(const QString& activityLevel, const std::optional<WeatherData>& weather,
                                  double weightKg);

    static QString _buildExplanation(const QList<GoalPrediction::Factor>& factors);
};

}  // namespace tidelo
