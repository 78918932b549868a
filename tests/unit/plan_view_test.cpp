// The plan tab's view logic: the weather icon table, where each slot stands at a given time, the
// upcoming slot times, the basic goal, and the view helper that serves them to the screen.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app_core.h"
#include "features/plan/plan_controller.h"
#include "features/plan/providers/plan_provider.h"
#include "features/plan/utils/plan_view_logic.h"
#include "providers/user_provider.h"
#include "storage/boxes.h"
#include "support/coro.h"
#include "support/qt_printers.h"
#include "support/temp_core.h"
#include "utils/log.h"
#include "support/text.h"

using namespace tidelo;
using plan::SlotState;

namespace {


// An explicit zone keeps the results the same on machines set to other time zones.
const QTimeZone kZone("Asia/Shanghai");
QDateTime at(int hour, int minute, int second = 0) {
    return QDateTime(QDate(2026, 3, 5), QTime(hour, minute, second), kZone);
}

}  // namespace

// Codes are tested on both sides of each change of icon, such as 48 and 49 or 65 and 66. 95 stands
// alone between codes that get the thermometer, which also serves for -1 and 99.
TEST(PlanView, WeatherIconTableAtEveryBoundary) {
    const std::vector<std::pair<int, const char*>> cases = {
        {0, "☀️"},   {1, "⛅"},   {2, "⛅"},   {3, "☁️"},   {4, "🌫️"},  {48, "🌫️"}, {49, "🌧️"},
        {53, "🌧️"}, {65, "🌧️"}, {66, "🌨️"}, {75, "🌨️"}, {76, "🌦️"}, {80, "🌦️"}, {82, "🌦️"},
        {83, "🌡️"}, {94, "🌡️"}, {95, "⛈️"},  {96, "🌡️"}, {99, "🌡️"}, {-1, "🌡️"}};
    for (const auto& [code, icon] : cases) EXPECT_EQ(plan::weatherIcon(code), s(icon)) << code;
    // The cloud carries the variation selector; the sun-behind-cloud does not.
    EXPECT_EQ(plan::weatherIcon(3), QString(QChar(0x2601)) + QChar(0xFE0F));
    EXPECT_EQ(plan::weatherIcon(1), QString(QChar(0x26C5)));
}

// Two precisions are at work: past is decided to the second, while near counts whole minutes
// ahead, from 0 up to and including 30. Hours above 23 roll into the next day, so 25:10 seen from
// 23:50 is 80 minutes ahead.
TEST(PlanView, SlotStateAtAGivenTime) {
    const struct {
        const char* time;
        QDateTime now;
        SlotState state;
    } cases[] = {
        {"12:00", at(14, 10), SlotState::past},
        {"14:30", at(14, 10), SlotState::near},
        {"16:00", at(14, 10), SlotState::later},
        {"14:10", at(14, 10), SlotState::near},          // exactly now: not past yet
        {"14:10", at(14, 10, 1), SlotState::past},       // one second after
        {"14:41", at(14, 10, 1), SlotState::near},       // 30 min 59 s ahead: 30 whole minutes
        {"14:41", at(14, 10), SlotState::later},         // 31 minutes ahead
        {"25:10", at(23, 50), SlotState::later},         // 01:10 of the next day
        {"abc", at(14, 10), SlotState::later},           // unreadable: shown as it is
    };
    for (const auto& c : cases)
        EXPECT_EQ(plan::slotState(s(c.time), c.now), c.state) << c.time << " at " << c.now.toString().toStdString();
}

TEST(PlanView, UpcomingTimesKeepOrderAndLogUnreadableOnes) {
    const QList<PlanTimeSlot> slotList = {{s("12:00"), 200, s("午饭")}, {s("8点:30"), 200, s("坏")},
                                          {s("14:30"), 300, s("下午")}, {s("16:00"), 250, s("加餐")}};
    log::Capture logs;
    // 12:00 is left out because it has passed, and the unreadable time because it cannot be
    // placed; the others keep the plan's order. Slot state differs here: it treats an unreadable
    // time as later.
    EXPECT_EQ(plan::upcomingSlotTimes(slotList, at(14, 10)), (QStringList{s("14:30"), s("16:00")}));
    EXPECT_TRUE(logs.contains(s("Error parsing slot time \"8点:30\": ")));
    EXPECT_TRUE(plan::upcomingSlotTimes(slotList, at(16, 0)).isEmpty());  // 16:00 is not after 16:00
}

TEST(PlanView, BasicGoalAndItsChips) {
    test::TempCore t;
    test::await(t.core->user().loadProfile());
    UserProvider& user = t.core->user();
    // Set on the live profile without a save, which is enough because the goal is worked out from
    // the provider passed in.
    user.profile().weight = 60;
    user.profile().activityLevel = s("久坐");
    // No prediction held and no weather: the predictor's weight-only figure.
    ASSERT_FALSE(user.goalPrediction().has_value());
    // 60 kg × 35 ml = 2100 ml, with no factors and therefore no chips.
    EXPECT_EQ(plan::basicGoal(user).goalMl, 2100);
    EXPECT_TRUE(plan::factorChips(plan::basicGoal(user)).isEmpty());

    GoalPrediction p;
    // 0.125 is exactly 12.5 percent and must round up to 13, which pins the rounding of halves.
    p.factors = {{s("炎热(>30°C)"), 0.15}, {s("干燥"), 0.125}};
    EXPECT_EQ(plan::factorChips(p), (QStringList{s("炎热(>30°C) +15%"), s("干燥 +13%")}));
    EXPECT_EQ(plan::dateHeader(QDate(2026, 3, 5)), s("2026年3月5日"));
}

TEST(PlanController, SlotsAtTenPastTwoAndTheTickedCount) {
    test::TempCore t(QDateTime(QDate(2026, 3, 5), QTime(14, 10)), kZone);
    test::await(t.core->user().loadProfile());
    TodayPlan stored;
    // The date must be the fixed clock's day for the provider to find this as today's plan; it is
    // also the key the plan is stored under.
    stored.date = s("2026-03-05");
    stored.totalMl = 750;
    stored.slotsJson = TodayPlan::slotsToJson(
        {{s("12:00"), 200, s("午饭")}, {s("14:30"), 300, s("下午")}, {s("16:00"), 250, s("加餐")}});
    // Ticks are stored by slot time, apart from the slots themselves, so this text must match a
    // slot's time for that slot to show as ticked.
    stored.completedSlotsJson = TodayPlan::timesToJson({s("12:00")});
    Box<TodayPlan>(t.core->objects(), BoxNames::TodayPlans).put(stored.date, stored);
    PlanProvider provider(PlanProvider::servicesOf(*t.core));
    test::await(provider.loadTodayPlan());

    PlanController controller(t.core->user(), provider);
    EXPECT_EQ(controller.status(), s("hasPlan"));
    EXPECT_EQ(controller.upcomingTimes(), (QStringList{s("14:30"), s("16:00")}));
    EXPECT_EQ(controller.tickedCount(), 1);
    const QVariantList items = controller.slotItems();
    // A hard stop here keeps the loop below from indexing past the end of a shorter list.
    ASSERT_EQ(items.size(), 3);
    const struct {
        const char* state;
        bool ticked;
        bool last;
    } expected[] = {{"past", true, false}, {"near", false, false}, {"later", false, true}};
    for (int i = 0; i < 3; ++i) {
        const QVariantMap item = items[i].toMap();
        EXPECT_EQ(item[s("state")].toString(), s(expected[i].state)) << i;
        EXPECT_EQ(item[s("ticked")].toBool(), expected[i].ticked) << i;
        EXPECT_EQ(item[s("last")].toBool(), expected[i].last) << i;
    }

    // A tick goes through the provider and is announced once stored, with the slot's amount.
    QSignalSpy logged(&controller, &PlanController::slotLogged);
    // The call only starts the work, so the test waits for the task queue to go idle before it
    // reads the signal, the tick count or the day's total.
    controller.logSlotDrink(s("14:30"), 300, s("下午"));
    test::await(t.core->tasks().whenIdle());
    ASSERT_EQ(logged.count(), 1);
    EXPECT_EQ(logged[0][1].toInt(), 300);
    EXPECT_EQ(controller.tickedCount(), 2);
    // Only the 300 ml just logged count. The 12:00 slot was ticked in the stored plan without a
    // drink record, so its 200 ml are not in the total.
    EXPECT_EQ(t.core->user().todayMl(), 300);

    // Blank city text starts nothing; padded text searches for the name alone.
    EXPECT_FALSE(controller.searchCity(s("   ")));
    EXPECT_EQ(controller.status(), s("hasPlan"));
    // True means only that a search has begun; its outcome arrives later through the provider,
    // here as an error message.
    EXPECT_TRUE(controller.searchCity(s("  杭州 ")));
    test::await(t.core->tasks().whenIdle());
    EXPECT_EQ(provider.errorMessage(), s("无法连接天气服务，请检查网络后重试"));  // nothing serves geocoding
}

// The timeline keeps its slot items (and the near slot's running pulse) across a change: ticking
// a slot changes that slot's row, and a plan with other times replaces the rows.
TEST(PlanController, SlotModelChangesTheTickedRowOnly) {
    test::TempCore t(QDateTime(QDate(2026, 3, 5), QTime(14, 10)), kZone);
    test::await(t.core->user().loadProfile());
    Box<TodayPlan> plans(t.core->objects(), BoxNames::TodayPlans);
    TodayPlan stored;
    stored.date = s("2026-03-05");
    stored.totalMl = 750;
    stored.slotsJson = TodayPlan::slotsToJson(
        {{s("12:00"), 200, s("午饭")}, {s("14:30"), 300, s("下午")}, {s("16:00"), 250, s("加餐")}});
    plans.put(stored.date, stored);
    PlanProvider provider(PlanProvider::servicesOf(*t.core));
    test::await(provider.loadTodayPlan());
    PlanController controller(t.core->user(), provider);
    PlanSlotListModel& model = *controller.slotModel();
    // Flattens each row into one string, in role order: time, amount, label, ticked, state, last.
    // It walks the role numbers from TimeRole to LastRole, so a role added between them changes
    // every expected string.
    const auto rows = [&] {
        QStringList out;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex i = model.index(row);
            QStringList values;
            for (int role = PlanSlotListModel::TimeRole; role <= PlanSlotListModel::LastRole; ++role)
                values << model.data(i, role).toString();
            out << values.join(u' ');
        }
        return out;
    };
    // No ticks were stored this time, so 12:00 is past yet unticked: the two are independent.
    EXPECT_EQ(rows(), (QStringList{s("12:00 200 午饭 false past false"), s("14:30 300 下午 false near false"),
                                   s("16:00 250 加餐 false later true")}));
    // The spies are attached after the first load, so filling the model does not count as a change
    // or a reset.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    controller.logSlotDrink(s("14:30"), 300, s("下午"));
    test::await(t.core->tasks().whenIdle());
    ASSERT_GE(changed.count(), 1);
    // The first signal argument is the top-left index. One tick may send several changes, but each
    // must start at row 1, the 14:30 slot.
    for (const QList<QVariant>& change : changed) EXPECT_EQ(change[0].value<QModelIndex>().row(), 1);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(rows().at(1), s("14:30 300 下午 true near false"));

    // Stored under the same date, so the next load replaces the plan. The ticks are cleared as
    // well, since they belong to times the new plan does not have.
    stored.slotsJson = TodayPlan::slotsToJson({{s("18:00"), 400, s("晚饭")}});
    stored.completedSlotsJson = TodayPlan::timesToJson({});
    plans.put(stored.date, stored);
    test::await(provider.loadTodayPlan());
    // Other slot times mean other rows, so exactly one reset is expected, in contrast to the tick
    // above, which must cause none.
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(rows(), QStringList{s("18:00 400 晚饭 false later true")});
}
