/*
 * Checks how a daily water goal is worked out from activity, weather and body weight. A table of
 * cases goes through one loop that compares the goal, the factor labels in order and the
 * explanation. A second test looks at the fractions behind the labels, which the table sees only
 * through the rounded result.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "utils/goal_predictor.h"

using namespace tidelo;

namespace {

WeatherData weather(double temperature, double humidity, double uv) {
    WeatherData w;
    w.temperature = temperature;
    w.humidity = humidity;
    w.uvIndexMax = uv;
    return w;
}

// Without a value in weather, only weight and activity count. The goal is the figure after
// rounding and clamping to 1500 to 5000.
struct Case {
    const char* name;
    QString activity;
    std::optional<WeatherData> weather;
    double weight;
    int goal;
    QStringList labels;
    QString explanation;
};

}  // namespace

TEST(GoalPredictor, CompoundsAdjustmentsRoundsAndClamps) {
    // This activity adds no factor, so these rows show weight and weather alone.
    const QString none = QStringLiteral("久坐");
    // The base is 35 ml per kg and the factors multiply: 60 kg gives 2100, and 2100 × 1.15 × 1.10
    // × 1.10 = 2922.15, so 2922. At 100 kg the product is 5293.75, cut to 5000 with its factors
    // still listed.
    const Case cases[] = {
        {"weight only", none, std::nullopt, 60, 2100, {}, QStringLiteral("基于体重的标准推荐")},
        {"low clamp 40kg", none, std::nullopt, 40, 1500, {}, QStringLiteral("基于体重的标准推荐")},
        {"low clamp 42kg", none, std::nullopt, 42, 1500, {}, QStringLiteral("基于体重的标准推荐")},
        {"compounding", none, weather(32, 25, 9), 60, 2922,
         {"炎热(>30°C)", "干燥(<30%)", "强紫外线(UV>8)"},
         QStringLiteral("炎热(>30°C) +15%，干燥(<30%) +10%，强紫外线(UV>8) +10%")},
        {"high clamp keeps factors", none, weather(36, 20, 10), 100, 5000,
         {"高温(>35°C)", "干燥(<30%)", "强紫外线(UV>8)"},
         QStringLiteral("高温(>35°C) +25%，干燥(<30%) +10%，强紫外线(UV>8) +10%")},
        {"strict bounds, half rounds up", none, weather(30, 30, 5), 50, 1838, {"温暖(>25°C)"},
         QStringLiteral("温暖(>25°C) +5%")},
        {"35 is hot not scorching, UV 8 is moderate", none, weather(35, 30, 8), 60, 2536,
         {"炎热(>30°C)", "中等紫外线(UV>5)"}, QStringLiteral("炎热(>30°C) +15%，中等紫外线(UV>5) +5%")},
        {"NaN weather meets nothing", none, weather(std::nan(""), std::nan(""), std::nan("")), 60, 2100, {},
         QStringLiteral("基于体重的标准推荐")},
        {"中度 is moderate exercise", QStringLiteral("中度"), std::nullopt, 60, 2415, {"中等运动"},
         QStringLiteral("中等运动 +15%")},
        {"高强度 is heavy exercise, after weather", QStringLiteral("高强度"), weather(26, 50, 1), 60, 2756,
         {"温暖(>25°C)", "大量运动"}, QStringLiteral("温暖(>25°C) +5%，大量运动 +25%")},
        {"轻度 adds nothing", QStringLiteral("轻度"), std::nullopt, 60, 2100, {}, QStringLiteral("基于体重的标准推荐")},
        {"NaN weight", none, std::nullopt, std::nan(""), 1500, {}, QStringLiteral("基于体重的标准推荐")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GoalPrediction p = GoalPredictor::predict(c.activity, c.weather, c.weight);
        EXPECT_EQ(p.goalMl, c.goal);
        QStringList labels;
        for (const auto& f : p.factors) labels << f.label;
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(p.explanation, c.explanation);
    }
}

TEST(GoalPredictor, FactorsKeepTheirFractions) {
    const auto p = GoalPredictor::predict(QStringLiteral("中度"), weather(31, 29, 6), 60);
    // Stops here on a wrong count, since the lines below index the list.
    ASSERT_EQ(p.factors.size(), 4);
    EXPECT_DOUBLE_EQ(p.factors[0].fraction, 0.15);
    EXPECT_DOUBLE_EQ(p.factors[1].fraction, 0.10);
    EXPECT_DOUBLE_EQ(p.factors[2].fraction, 0.05);
    EXPECT_EQ(p.factors[3], (GoalPrediction::Factor{QStringLiteral("中等运动"), 0.15}));
}
