// The home tab's texts, calendar, cup input check and logo tap counting.

#include <gtest/gtest.h>

#include "features/home/home_texts.h"
#include "features/home/logo_tap_counter.h"
#include "features/home/month_calendar.h"
#include "features/home/preset_input.h"
#include "support/qt_printers.h"
#include "support/text.h"

using namespace tidelo;
using namespace tidelo::home;
using Look = MonthCalendar::Look;

namespace {
}  // namespace

TEST(HomeTexts, GreetingChangesAtNoonAndSixAndFallsBackToUser) {
    const std::vector<std::pair<int, const char*>> cases = {
        {0, "早上好"}, {11, "早上好"}, {12, "下午好"}, {17, "下午好"}, {18, "晚上好"}, {23, "晚上好"}};
    for (const auto& [hour, expected] : cases) EXPECT_EQ(greetingForHour(hour), s(expected)) << hour;
    EXPECT_EQ(greetingLine(11, s("小润")), s("👋 早上好，小润"));
    EXPECT_EQ(greetingLine(18, QString()), s("👋 晚上好，用户"));
    EXPECT_EQ(dateText(QDate(2026, 3, 5)), s("2026年3月5日"));
}

TEST(HomeTexts, PercentRoundsSo1990Of2000ReadsAsDone) {
    EXPECT_EQ(percentOf(1990.0 / 2000.0), 100);
    EXPECT_EQ(percentOf(0.994), 99);
    EXPECT_EQ(percentOf(0.125), 13);  // halves away from zero
    EXPECT_EQ(roundHalfAway(-0.5), -1);
    EXPECT_EQ(roundHalfAway(31.5), 32);
}

TEST(HomeTexts, WeatherIconTableAtEveryBoundary) {
    const std::vector<std::pair<int, const char*>> cases = {
        {0, "☀️"},  {1, "⛅"},  {3, "⛅"},  {4, "🌫️"}, {45, "🌫️"}, {48, "🌫️"}, {49, "🌦️"},
        {51, "🌦️"}, {57, "🌦️"}, {58, "🌧️"}, {67, "🌧️"}, {68, "🌨️"}, {77, "🌨️"}, {78, "⛈️"},
        {80, "⛈️"}, {82, "⛈️"}, {83, "🌩️"}, {85, "🌩️"}, {99, "🌩️"}};
    for (const auto& [code, icon] : cases) EXPECT_EQ(weatherIcon(code), s(icon)) << code;
    // The emoji that carry the variation selector end with U+FE0F.
    EXPECT_EQ(weatherIcon(0), QString(QChar(0x2600)) + QChar(0xFE0F));
}

TEST(MonthCalendar, February2026StartsOnSundayInExactlyFourRows) {
    const auto c = MonthCalendar::build(QDate(2026, 2, 10), {}, 2000);
    EXPECT_EQ(c.leadingEmpty, 0);
    EXPECT_EQ(c.daysInMonth, 28);
    EXPECT_EQ(c.rows, 4);
    ASSERT_EQ(c.cells.size(), 28);
    EXPECT_EQ(c.cells.front().day, 1);
}

TEST(MonthCalendar, LeadingEmptyCellsFollowTheFirstsWeekday) {
    // March 2026 starts on a Sunday too; May 2026 on a Friday (5 empty cells, 36 cells → 6 rows);
    // August 2026 on a Saturday (6 + 31 → 6 rows).
    const std::vector<std::tuple<QDate, int, int>> cases = {
        {QDate(2026, 3, 5), 0, 5}, {QDate(2026, 5, 1), 5, 6}, {QDate(2026, 8, 31), 6, 6}, {QDate(2026, 6, 1), 1, 5}};
    for (const auto& [today, empty, rows] : cases) {
        const auto c = MonthCalendar::build(today, {}, 2000);
        EXPECT_EQ(c.leadingEmpty, empty) << today.toString().toStdString();
        EXPECT_EQ(c.rows, rows) << today.toString().toStdString();
        EXPECT_EQ(c.cells.size(), empty + today.daysInMonth());
        for (int i = 0; i < empty; ++i) EXPECT_EQ(c.cells[i].look, Look::Empty);
        EXPECT_EQ(c.cells[empty].day, 1);
    }
}

TEST(MonthCalendar, TodayIsFilledPastDaysAtTheGoalAreHitsAndTheCountIncludesToday) {
    // 10th is today. 2nd exactly at the goal, 3rd one short, 12th (future) above the goal.
    const QMap<int, int> hits{{2, 2000}, {3, 1999}, {10, 500}, {12, 2600}};
    auto c = MonthCalendar::build(QDate(2026, 3, 10), hits, 2000);
    auto look = [&](int day) { return c.cells[c.leadingEmpty + day - 1].look; };
    EXPECT_EQ(look(10), Look::Today);  // below the goal, still filled
    EXPECT_EQ(look(2), Look::Hit);
    EXPECT_EQ(look(3), Look::Other);
    EXPECT_EQ(look(1), Look::Other);   // nothing recorded
    EXPECT_EQ(look(12), Look::Other);  // the future is never a hit
    EXPECT_EQ(c.hitDays, 1);

    c = MonthCalendar::build(QDate(2026, 3, 10), QMap<int, int>{{2, 2000}, {10, 2100}, {12, 2600}}, 2000);
    EXPECT_EQ(c.hitDays, 2);  // today counts once it is met; the 12th never does
}

TEST(MonthCalendar, SpokenNameSaysTheDateTheAmountAndWhetherTheGoalWasMet) {
    // 10th is today; 1st nothing, 2nd a hit, 3rd short, 12th in the future with a figure.
    const QDate today(2026, 3, 10);
    const auto c = MonthCalendar::build(today, {{2, 2000}, {3, 1999}, {10, 500}, {12, 2600}}, 2000);
    const std::vector<std::pair<int, const char*>> cases = {
        {1, "3月1日，未达标"},        {2, "3月2日，达标，2000ml"}, {3, "3月3日，未达标，1999ml"},
        {10, "3月10日，今天，已喝 500ml"}, {12, "3月12日"}};
    for (const auto& [day, expected] : cases)
        EXPECT_EQ(MonthCalendar::spokenName(today, c.cells[c.leadingEmpty + day - 1]), s(expected)) << day;
    EXPECT_EQ(MonthCalendar::spokenName(today, MonthCalendar::Cell{}), QString());  // a leading empty cell
}

TEST(MonthCalendar, CellSideIsClampedBetween26And36) {
    EXPECT_DOUBLE_EQ(MonthCalendar::cellSide(24 + 7 * 30), 30.0);
    EXPECT_DOUBLE_EQ(MonthCalendar::cellSide(150), 26.0);
    EXPECT_DOUBLE_EQ(MonthCalendar::cellSide(900), 36.0);
}

TEST(PresetInput, CapacityAndNameTable) {
    struct Case {
        const char* name;
        const char* capacity;
        std::optional<int> ml;
    };
    const std::vector<Case> cases = {
        {"保温杯", "350", 350},     {"  保温杯 ", "  350  ", 350}, {"杯", "+20", 20}, {"杯", "1", 1},
        {"杯", "0", std::nullopt}, {"杯", "-5", std::nullopt},    {"杯", "2.5", std::nullopt},
        {"杯", "350.0", std::nullopt}, {"杯", "abc", std::nullopt}, {"杯", "35 0", std::nullopt},
        {"杯", "", std::nullopt},  {"杯", "0x20", std::nullopt},  {"杯", "1e3", std::nullopt},
        {"杯", "99999999999", std::nullopt},  // beyond an int: refused, never wrapped
        {"   ", "350", std::nullopt}, {"", "350", std::nullopt}};
    for (const auto& c : cases) {
        const auto preset = parsePresetInput(s("🍵"), s(c.name), s(c.capacity));
        ASSERT_EQ(preset.has_value(), c.ml.has_value()) << c.name << "/" << c.capacity;
        if (!preset) continue;
        EXPECT_EQ(preset->ml, *c.ml);
        EXPECT_EQ(preset->name, s(c.name).trimmed());
        EXPECT_EQ(preset->icon, s("🍵"));
    }
}

TEST(LogoTapCounter, FiveTapsWithin2sGapsOpenALongerGapStartsAgain) {
    LogoTapCounter taps;
    // Gaps of 1.5 s: 4, 3, 2, 1 taps to go, then open.
    EXPECT_EQ(taps.tap(0), 4);
    EXPECT_EQ(taps.tap(1500), 3);
    EXPECT_EQ(taps.tap(3000), 2);
    EXPECT_EQ(taps.tap(4500), 1);
    EXPECT_EQ(taps.tap(6000), 0);
    EXPECT_EQ(taps.count(), 0);

    LogoTapCounter again;
    EXPECT_EQ(again.tap(0), 4);
    EXPECT_EQ(again.tap(1500), 3);
    EXPECT_EQ(again.tap(4000), 4);  // 2.5 s: a new series
    EXPECT_EQ(again.tap(6000), 3);  // exactly 2 s still counts
    EXPECT_EQ(again.tap(8001), 4);  // just over 2 s does not
}
