// The history page's controller: the three views over the stored day totals, and a drink added
// to an earlier day from the page reaching the day, the calendar and the streak.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "features/history/history_controller.h"
#include "support/coro.h"
#include "support/qt_printers.h"
#include "support/temp_core.h"
#include "support/text.h"

using namespace tidelo;

namespace {


// A user who drank 2300 ml (the default goal) on 3 March and 1500 ml on 4 March; now it is
// Thursday 5 March 2026, 09:00.
struct Page {
    static bool prepare(test::TempCore& t) {
        const QDateTime now = t.clock->now();
        for (const auto& [day, ml] : {std::pair{3, 2300}, std::pair{4, 1500}}) {
            t.clock->set(QDateTime(QDate(2026, 3, day), QTime(10, 0), t.clock->timeZone()));
            test::await(t.core->user().addDrink(ml, s("喝水"), s("💧")));
        }
        t.clock->set(now);
        test::await(t.core->user().loadProfile());
        return true;
    }
    UserProvider& user() { return t.core->user(); }
    QVariantMap bar(int index) { return history.bars().at(index).toMap(); }

    test::TempCore t;
    // The page opens once the store holds the drinks above.
    bool prepared = prepare(t);
    HistoryController history{t.core->user(), t.core->prefs(), t.core->clock(), t.core->drinkSync(),
                              t.core->tasks()};
};

}  // namespace

TEST(HistoryView, ADrinkAddedToYesterdayMakesItAHitAndTheStreakOneLonger) {
    Page p;
    EXPECT_EQ(p.user().streakDays(), 0);
    EXPECT_EQ(p.history.streakText(), s("0 天"));
    p.history.selectDay(s("2026-03-04"));
    EXPECT_TRUE(p.history.dayEditable());
    EXPECT_EQ(p.history.dayTitle(), s("2026年3月4日 · 昨天"));
    EXPECT_EQ(p.history.dayTotalText(), s("1500ml / 2300ml"));
    EXPECT_FALSE(p.bar(2)["hit"].toBool());

    ASSERT_TRUE(p.history.addDrink(800, s("21:00"), s("睡前"), s("🥛")));
    EXPECT_EQ(p.history.dayTotalText(), s("2300ml / 2300ml · 已达标"));
    ASSERT_EQ(p.history.dayDrinks().size(), 2);
    EXPECT_EQ(p.history.dayDrinks().at(1).toMap()[s("description")], s("睡前"));
    EXPECT_TRUE(p.bar(2)["hit"].toBool());
    EXPECT_EQ(p.user().streakDays(), 2);
    EXPECT_EQ(p.history.streakText(), s("2 天"));
    EXPECT_EQ(p.user().monthlyHits().value(4), 2300);

    // And taken back: the day is a miss again.
    ASSERT_TRUE(p.history.removeDrink(1));
    EXPECT_EQ(p.user().streakDays(), 0);
    EXPECT_EQ(p.user().monthlyHits().value(4), 1500);
}

TEST(HistoryView, WeekMonthAndYearShowTheStoredTotals) {
    Page p;
    // Week: Monday 2 to Sunday 8 March; the days after today are future.
    EXPECT_EQ(p.history.title(), s("3月2日 – 3月8日"));
    ASSERT_EQ(p.history.bars().size(), 7);
    EXPECT_EQ(p.bar(0)["label"], s("一"));
    EXPECT_EQ(p.bar(1)["ml"], 2300);
    EXPECT_TRUE(p.bar(1)["hit"].toBool());
    EXPECT_EQ(p.bar(2)["ml"], 1500);
    EXPECT_TRUE(p.bar(3)["selected"].toBool()) << "today is chosen at first";
    EXPECT_TRUE(p.bar(4)["future"].toBool());
    EXPECT_EQ(p.history.averageText(), s("950ml"));  // 3800 ml over 4 days so far
    EXPECT_EQ(p.history.hitText(), s("1/4 天"));
    EXPECT_FALSE(p.history.canGoNext());

    p.history.previous();
    EXPECT_EQ(p.history.title(), s("2月23日 – 3月1日"));
    EXPECT_EQ(p.history.hitText(), s("0/7 天"));
    EXPECT_TRUE(p.history.canGoNext());
    p.history.next();
    // The page reads the period it moves to: a day stored since (by another process), two weeks
    // back, shows there.
    p.t.core->prefs().setInt(IntakeStore::historyKey(QDate(2026, 2, 20)), 2400);
    p.history.previous();
    p.history.previous();
    EXPECT_EQ(p.history.title(), s("2月16日 – 2月22日"));
    EXPECT_EQ(p.bar(4)["ml"], 2400);
    EXPECT_EQ(p.history.hitText(), s("1/7 天"));
    p.history.next();
    p.history.next();

    p.history.setMode(s("month"));
    EXPECT_EQ(p.history.title(), s("2026年3月"));
    ASSERT_EQ(p.history.bars().size(), 31);
    EXPECT_EQ(p.bar(2)["label"], s("3"));
    EXPECT_EQ(p.bar(2)["ml"], 2300);
    EXPECT_EQ(p.history.averageText(), s("760ml"));  // 3800 / 5

    p.history.setMode(s("year"));
    EXPECT_EQ(p.history.title(), s("2026年"));
    ASSERT_EQ(p.history.bars().size(), 12);
    EXPECT_EQ(p.bar(2)["label"], s("3月"));
    EXPECT_EQ(p.bar(2)["ml"], 760);
    EXPECT_TRUE(p.bar(3)["future"].toBool());
    // A month's bar opens that month.
    p.history.selectMonth(2);
    EXPECT_EQ(p.history.mode(), s("month"));
    EXPECT_EQ(p.history.title(), s("2026年2月"));
    EXPECT_EQ(p.history.dayTitle(), s("2026年2月28日 · 星期六"));
}

TEST(HistoryView, DaysBeyondThirtyDaysAreShownButNotChanged) {
    Page p;
    QSignalSpy failed(&p.history, &HistoryController::failed);
    p.history.selectDay(s("2026-02-02"));
    EXPECT_FALSE(p.history.dayEditable());
    EXPECT_FALSE(p.history.addDrink(300, s("08:00"), s("喝水"), s("💧")));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.at(0).at(0).toString(), s("只能修改最近 30 天的记录：2026-02-02"));
    EXPECT_FALSE(p.history.addDrink(0, s("08:00"), s("喝水"), s("💧")));
    EXPECT_EQ(failed.at(1).at(0).toString(), s("饮水量须在 1 到 9999 毫升之间"));
    EXPECT_EQ(p.history.dayTotalText(), s("0ml / 2300ml"));
}
