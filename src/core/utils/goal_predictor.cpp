/*
 * Computes a daily water goal from weight, weather and activity, together with the text that
 * explains it. predict() starts from waterForWeight(), passes the adjustments that apply through
 * one lambda that scales the goal and records the factor, then rounds and clamps. The explanation
 * is built from the recorded factors, so it lists a raise even when the clamp has cut the result.
 */
#include "utils/goal_predictor.h"

#include <cmath>

#include "models/profile_words.h"
#include "models/user_profile.h"

namespace tidelo {

namespace {

// Moderate and intense exercise get the two activity adjustments; sitting and light exercise get
// none.
std::optional<GoalPrediction::Factor> activityFactor(const QString& label) {
    switch (activityLevelOf(label)) {
    case ActivityLevel::moderate: return GoalPrediction::Factor{QStringLiteral("中等运动"), 0.15};
    case ActivityLevel::intense: return GoalPrediction::Factor{QStringLiteral("大量运动"), 0.25};
    case ActivityLevel::sedentary:
    case ActivityLevel::light: break;
    }
    return std::nullopt;
}

}  // namespace

GoalPrediction GoalPredictor::predict(const QString& activityLevel, const std::optional<WeatherData>& weather,
                                      double weightKg) {
    GoalPrediction result;
    double goal = waterForWeight(weightKg);
    // Factors multiply: a base of 2000 with +15% for heat and +15% for moderate exercise gives
    // 2300, then 2645, not the 2600 of adding the fractions.
    auto apply = [&](const QString& label, double fraction) {
        goal *= 1.0 + fraction;
        result.factors.append({label, fraction});
    };

    // Every comparison is strict, and a NaN reading meets none of them.
    if (weather) {
        const double t = weather->temperature;
        // The highest limit comes first, so at most one heat step applies; exactly 35 falls to the
        // >30 step.
        if (t > 35) {
            apply(QStringLiteral("高温(>35°C)"), 0.25);
        } else if (t > 30) {
            apply(QStringLiteral("炎热(>30°C)"), 0.15);
        } else if (t > 25) {
            apply(QStringLiteral("温暖(>25°C)"), 0.05);
        }
        if (weather->humidity < 30) apply(QStringLiteral("干燥(<30%)"), 0.10);
        const double uv = weather->uvIndexMax;
        if (uv > 8) {
            apply(QStringLiteral("强紫外线(UV>8)"), 0.10);
        } else if (uv > 5) {
            apply(QStringLiteral("中等紫外线(UV>5)"), 0.05);
        }
    }
    if (const auto activity = activityFactor(activityLevel)) apply(activity->label, activity->fraction);

    // Halves away from zero; a non-number weight lands on the lower bound instead of an
    // undefined conversion.
    const double rounded = std::round(goal);
    // Written as a negated >= because NaN would fail a plain < 1500 and reach the cast.
    if (!(rounded >= 1500.0)) {
        result.goalMl = 1500;
    } else if (rounded > 5000.0) {
        result.goalMl = 5000;
    } else {
        result.goalMl = static_cast<int>(rounded);
    }
    result.explanation = _buildExplanation(result.factors);
    return result;
}

QString GoalPredictor::_buildExplanation(const QList<GoalPrediction::Factor>& factors) {
    if (factors.isEmpty()) return QStringLiteral("基于体重的标准推荐");
    QStringList parts;
    // Rounds rather than truncates, so a product just under a whole percent still prints as that
    // percent. A label must not hold % followed by a digit, which the second arg() could fill.
    for (const auto& f : factors)
        parts << QStringLiteral("%1 +%2%").arg(f.label).arg(static_cast<long long>(std::llround(f.fraction * 100)));
    return parts.join(QStringLiteral("，"));
}

}  // namespace tidelo
