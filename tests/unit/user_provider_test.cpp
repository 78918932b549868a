/*
 * Checks how the day's drinks, the history, the profile and the cups are kept in memory and in the
 * store, on a temporary core with a clock the tests set. A typical test seeds preference keys
 * through the fixture, loads, acts, and then compares both the provider's state and the stored
 * text. Seeding has to come before the load or reload that is meant to see it. A change of day
 * takes effect at the next drink or load, not when the clock is moved. The list models and the
 * signals are checked for announcing no more than what changed, and the last tests cover stored
 * values that cannot be read.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>

#include "providers/drink_log_list_model.h"
#include "providers/drink_preset_list_model.h"
#include "models/drink_contract.h"
#include "providers/user_provider.h"
#include "state/drink_outbox.h"
#include "state/intake_store.h"
#include "support/coro.h"
#include "support/temp_core.h"
#include "utils/background_tasks.h"
#include "utils/errors.h"
#include "utils/log.h"
#include "support/text.h"

using namespace tidelo;

namespace {


// A temp core whose clock starts at the given local wall time (Asia/Shanghai).
struct UserFixture {
    explicit UserFixture(QDate date = QDate(2026, 3, 5), QTime time = QTime(9, 0)) : t(QDateTime(date, time)) {}

    // Looked up through the core each time, so that calls after f.t.restart() reach the core that
    // t holds then.
    UserProvider& user() { return t.core->user(); }
    PreferenceStore& prefs() { return t.core->prefs(); }
    void load() { test::await(user().loadProfile()); }
    void drink(int ml, const char* desc = "喝水", const char* icon = "💧") {
        test::await(user().addDrink(ml, s(desc), s(icon)));
    }
    // Sets the wall time in the clock's own zone, forwards or backwards. The provider is not told.
    void at(QDate date, QTime time) { t.clock->set(QDateTime(date, time, t.clock->timeZone())); }
    std::optional<QString> text(const char* key) { return prefs().getString(s(key)); }
    std::optional<qint64> integer(const char* key) { return prefs().getInt(s(key)); }
    // Seeds the stored day without going through the provider. Without logs the key today_logs is
    // left alone, so a total can stand with no drinks behind it.
    void setToday(const char* date, qint64 ml, const char* logs = nullptr) {
        prefs().setString(s("today_date"), s(date));
        prefs().setInt(s("today_ml"), ml);
        if (logs) prefs().setString(s("today_logs"), s(logs));
    }
    // Seeds the archived total of one day, under a key such as history_2026-03-04.
    void setHistory(QDate date, qint64 ml) { prefs().setInt(s("history_") + UserProvider::formatDate(date), ml); }

    test::TempCore t;
};

}  // namespace

// The day's list model changes only what changed: a drink added at the end inserts its row, an
// edited drink is a data change of its row, a removed one removes its row, and anything else (a
// new day's list) resets.
TEST(DrinkLogListModel, ChangesOnlyTheRowsThatChanged) {
    DrinkLogListModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const DrinkLog tea{QStringLiteral("08:00"), QStringLiteral("🍵"), QStringLiteral("茶"), 200};
    const DrinkLog water{QStringLiteral("09:30"), QStringLiteral("💧"), QStringLiteral("喝水"), 250};

    // Starting from an empty model, each of these two calls adds one row at the end, so both are
    // inserts and neither is a reset.
    model.setLogs({tea});
    model.setLogs({tea, water});
    EXPECT_EQ(inserted.count(), 2);
    // rowsInserted carries the parent, the first row and the last row; argument 1 is the first
    // row.
    EXPECT_EQ(inserted.last().at(1).toInt(), 1);  // the second drink's row only
    EXPECT_EQ(model.count(), 2);
    const QModelIndex second = model.index(1);
    EXPECT_EQ(model.data(second, DrinkLogListModel::TimeRole).toString(), QStringLiteral("09:30"));
    EXPECT_EQ(model.data(second, DrinkLogListModel::MlRole).toInt(), 250);
    EXPECT_EQ(model.roleNames().value(DrinkLogListModel::DescriptionRole), QByteArray("description"));

    // Only the amount differs, so row 1 is recognised as the same place in the list with new data.
    DrinkLog more = water;
    more.ml = 300;
    model.setLogs({tea, more});
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.last().at(0).value<QModelIndex>().row(), 1);
    model.setLogs({tea, more});  // the same list: nothing
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(reset.count(), 0);

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // The remaining drink moves from row 1 to row 0 without being announced as changed, which the
    // amount of 300 read from row 0 confirms.
    model.setLogs({more});  // the first drink removed: its row only
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.last().at(1).toInt(), 0);
    EXPECT_EQ(model.data(model.index(0), DrinkLogListModel::MlRole).toInt(), 300);
    EXPECT_EQ(reset.count(), 0);

    // The model holds the 300 ml drink and the new list has the 250 ml one, so no row is equal and
    // an insert or a removal cannot describe the step.
    model.setLogs({tea, water});  // nothing in common: the list starts over
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model.count(), 2);
}

// The spies are set up before the load, so they see all that a first start announces.
TEST(UserProvider, FirstStartUsesDefaultsWritesOnlyTodayAndNotifiesAfterLoadAndSync) {
    UserFixture f;
    QSignalSpy changed(&f.user(), &UserProvider::changed);
    QSignalSpy synced(&f.user(), &UserProvider::synced);
    f.load();
    // Once after the local load; the drink-log sync (which has nothing to do offline) ends
    // without a change to announce.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(synced.count(), 1);
    EXPECT_EQ(f.user().profile(), UserProfile{});
    EXPECT_EQ(f.user().drinkPresets(), DrinkPreset::defaults());
    EXPECT_EQ(f.user().date(), s("2026-03-05"));
    // Defaults are used without being written: there is no key for the profile or the cups until
    // one of them is changed.
    EXPECT_EQ(f.prefs().keys(), (QStringList{"today_date", "today_logs", "today_ml"}));
    EXPECT_EQ(f.text("today_logs"), s("[]"));
    EXPECT_EQ(f.integer("today_ml"), 0);
    EXPECT_EQ(f.user().streakDays(), 0);
    EXPECT_FALSE(f.user().dynamicGoal().has_value());
    EXPECT_FALSE(f.user().weather().has_value());
}

// The 1800 ml of 4 March move to that day's history key and to day 4 of the March object, and the
// today keys start over for the 5th. A finished day with a total of 0 leaves no trace in either
// place.
TEST(UserProvider, LoadArchivesAFinishedDayOnlyWhenSomethingWasDrunk) {
    {
        UserFixture f;
        f.setToday("2026-03-04", 1800, R"([{"time":"21:00","icon":"💧","description":"喝水","ml":1800}])");
        f.load();
        EXPECT_EQ(f.integer("history_2026-03-04"), 1800);
        EXPECT_EQ(f.text("monthly_hits_2026_3"), s(R"({"4":1800})"));
        EXPECT_EQ(f.text("today_date"), s("2026-03-05"));
        EXPECT_EQ(f.integer("today_ml"), 0);
        EXPECT_EQ(f.text("today_logs"), s("[]"));
        EXPECT_EQ(f.user().todayMl(), 0);
        EXPECT_TRUE(f.user().logs().isEmpty());
        EXPECT_EQ(f.user().monthlyHits(), (QMap<int, int>{{4, 1800}}));
    }
    {
        UserFixture f;
        f.setToday("2026-03-04", 0);
        f.load();
        EXPECT_FALSE(f.prefs().contains(s("history_2026-03-04")));
        EXPECT_FALSE(f.prefs().contains(s("monthly_hits_2026_3")));
    }
}

TEST(UserProvider, LoadKeepsTheSameDay) {
    UserFixture f;
    f.setToday("2026-03-05", 550,
               R"([{"time":"08:00","icon":"☕","description":"咖啡","ml":300},{"time":"09:00","ml":250}])");
    f.load();
    EXPECT_EQ(f.user().todayMl(), 550);
    ASSERT_EQ(f.user().logs().size(), 2);
    // The second stored drink has neither icon nor description; it is read with the water drop and
    // an empty text.
    EXPECT_EQ(f.user().logs()[1], (DrinkLog{s("09:00"), s("💧"), QString(), 250}));
    // No month object was stored, yet day 5 shows 550: today's total is put into the month in
    // memory.
    EXPECT_EQ(f.user().monthlyHits(), (QMap<int, int>{{5, 550}}));
}

// The clock stands at 08:07:30 and the drinks are stored with 08:07, so the seconds are dropped
// and not rounded.
TEST(UserProvider, AddDrinkWritesTodayAndTheMonthInTheirStoredForms) {
    UserFixture f(QDate(2026, 3, 5), QTime(8, 7, 30));
    f.load();
    QSignalSpy changed(&f.user(), &UserProvider::changed);
    f.drink(250);
    f.drink(300, "咖啡", "☕");
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(f.text("today_date"), s("2026-03-05"));
    EXPECT_EQ(f.integer("today_ml"), 550);
    // Compared as text, so the order of the fields and the lack of spaces are part of what is
    // checked.
    EXPECT_EQ(f.text("today_logs"), s(R"([{"time":"08:07","icon":"💧","description":"喝水","ml":250},)"
                                      R"({"time":"08:07","icon":"☕","description":"咖啡","ml":300}])"));
    EXPECT_EQ(f.text("monthly_hits_2026_3"), s(R"({"5":550})"));
    EXPECT_EQ(f.user().todayMl(), 550);
    // Read by property name, the way QML does it.
    EXPECT_EQ(f.user().property("todayMl").toInt(), 550);
    EXPECT_EQ(f.user().property("logs").toList().size(), 2);
    // In the map given to QML the days are texts, so day 5 is found under "5", while monthlyHits()
    // itself has int keys.
    EXPECT_EQ(f.user().property("monthlyHits").toMap().value(s("5")).toInt(), 550);
    // A restart reads back exactly what was written.
    f.t.restart();
    f.load();
    EXPECT_EQ(f.user().todayMl(), 550);
    EXPECT_EQ(f.user().logs().size(), 2);
}

// 9900 + 300 would be 10200, so the total stops at 9999, while the log entry keeps its 300.
TEST(UserProvider, DayTotalStaysWithin0And9999WhileTheLogKeepsTheAmount) {
    UserFixture f;
    f.setToday("2026-03-05", 9900);
    f.load();
    f.drink(300);
    EXPECT_EQ(f.user().todayMl(), 9999);
    EXPECT_EQ(f.user().logs().last().ml, 300);
    // Amounts nobody drinks are refused before anything is stored.
    for (int ml : {-250, 10000}) {
        EXPECT_THROW(f.drink(ml), UserFacingError) << ml;
    }
    // The seeded total came without drinks, so the one entry is the 300 ml drink, and neither
    // refused amount was added.
    EXPECT_EQ(f.user().logs().size(), 1);
    EXPECT_EQ(f.integer("today_ml"), 9999);
}

// A drink outside what our own backend stores is refused before anything is written, the outbox
// included; every drink that is recorded waits there, signed in or not.
TEST(UserProvider, OnlyDrinksWithinTheContractAreRecordedAndEachGoesIntoTheOutbox) {
    UserFixture f;
    f.load();
    // One character over the limit. The limits come from the contract's constants, so the cases
    // follow if those change. The case with exactly the largest amount and the longest description
    // is recorded: both limits are inclusive.
    const std::string longText(size_t(drinkcontract::kMaxDescriptionLength) + 1, 'x');
    const std::string longIcon(size_t(drinkcontract::kMaxIconLength) + 1, 'x');
    struct Case {
        int ml;
        std::string description;
        std::string icon;
        bool recorded;
    };
    const std::vector<Case> cases = {
        {0, "喝水", "💧", true},  // the assistant's add_drink without an amount
        {drinkcontract::kMaxMl, std::string(size_t(drinkcontract::kMaxDescriptionLength), 'x'), "🥤", true},
        {drinkcontract::kMaxMl + 1, "喝水", "💧", false},
        {-1, "喝水", "💧", false},
        {100, longText, "💧", false},
        {100, "喝水", longIcon, false},
    };
    // Grows only with accepted drinks. Comparing it after every case also catches a refused drink
    // that left something behind.
    int recorded = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ml);
        if (c.recorded) {
            f.drink(c.ml, c.description.c_str(), c.icon.c_str());
            ++recorded;
        } else {
            EXPECT_THROW(f.drink(c.ml, c.description.c_str(), c.icon.c_str()), UserFacingError);
        }
        EXPECT_EQ(f.user().logs().size(), recorded);
        // A new outbox on the same preferences counts what is in the store and not what the
        // provider remembers.
        EXPECT_EQ(DrinkOutbox(f.prefs()).count(), recorded);
    }
}

// A day that ends together with its month touches two month objects, the old one for the archive
// and the new one for the first drink.
TEST(UserProvider, DrinkAfterMidnightAtMonthEndArchivesTheOldDayIntoItsOwnMonth) {
    UserFixture f(QDate(2026, 3, 31), QTime(23, 50));
    f.load();
    f.drink(1200);
    f.at(QDate(2026, 4, 1), QTime(0, 5));
    // Nothing happens until the next drink: there is no timer.
    EXPECT_EQ(f.user().todayMl(), 1200);
    // The day has to change before the drink is added. In the other order the 200 ml would join
    // the old total and 1400 would be archived for 31 March.
    f.drink(200);
    EXPECT_EQ(f.user().todayMl(), 200);
    ASSERT_EQ(f.user().logs().size(), 1);
    EXPECT_EQ(f.user().logs()[0].time, s("00:05"));
    EXPECT_EQ(f.integer("history_2026-03-31"), 1200);
    EXPECT_EQ(f.text("monthly_hits_2026_3"), s(R"({"31":1200})"));
    EXPECT_EQ(f.text("monthly_hits_2026_4"), s(R"({"1":200})"));
    EXPECT_EQ(f.text("today_date"), s("2026-04-01"));
    // The old month's days are not carried into the new month's calendar.
    EXPECT_EQ(f.user().monthlyHits(), (QMap<int, int>{{1, 200}}));
}

// The default goal is 2300 ml, so each of these days meets it exactly, and reaching the goal is
// enough.
TEST(UserProvider, StreakCrossesTheNewYear) {
    UserFixture f(QDate(2026, 12, 31), QTime(20, 0));
    // 30 December comes from the archive and 31 December from today's drink, which together make
    // 2.
    f.setHistory(QDate(2026, 12, 30), 2300);
    f.load();
    f.drink(2300);
    EXPECT_EQ(f.user().streakDays(), 2);
    f.at(QDate(2027, 1, 1), QTime(7, 30));
    f.t.restart();
    f.load();
    // The load after the restart finds 31 December as the stored day and archives it into the
    // December object of the old year.
    EXPECT_EQ(f.integer("history_2026-12-31"), 2300);
    EXPECT_EQ(f.text("monthly_hits_2026_12"), s(R"({"31":2300})"));
    EXPECT_FALSE(f.prefs().contains(s("monthly_hits_2027_1")));
    EXPECT_EQ(f.user().streakDays(), 2);  // today does not count yet and does not break it
    f.drink(2300);
    EXPECT_EQ(f.user().streakDays(), 3);
    EXPECT_EQ(f.text("monthly_hits_2027_1"), s(R"({"1":2300})"));
}

// The clock going back over midnight (a flight westwards, or the command line run in another time
// zone) archives the later day; when the clock reaches it again, its drinks are today's again and
// the day's archive is not overwritten by a fresh start.
TEST(UserProvider, ADayTheClockLeftBackwardsComesBackWithItsDrinks) {
    // The stored day and the clock disagree in both directions here, and in each case the stored
    // day must be archived before the other one is taken up.
    UserFixture f(QDate(2026, 3, 5), QTime(21, 0));
    f.load();
    f.drink(1800);
    f.at(QDate(2026, 3, 6), QTime(0, 30));
    // This drink closes 5 March with 1800 and opens the 6th with 250.
    f.drink(250, "茶", "🍵");

    f.at(QDate(2026, 3, 5), QTime(23, 40));  // back to the evening before
    // The stored day, the 6th, is now later than the clock. Its 250 ml are archived, and the 5th
    // comes back with its total and its one drink, not as an empty day.
    f.load();
    EXPECT_EQ(f.user().todayMl(), 1800);
    EXPECT_EQ(f.user().logs().size(), 1);
    EXPECT_EQ(f.integer("history_2026-03-06"), 250);

    f.at(QDate(2026, 3, 6), QTime(0, 45));
    f.load();
    EXPECT_EQ(f.user().todayMl(), 250);
    ASSERT_EQ(f.user().logs().size(), 1);
    EXPECT_EQ(f.user().logs().first().description, s("茶"));
    // 250 + 100 = 350. Had the 6th been started afresh, the month object would now say 100 for it.
    f.drink(100);
    EXPECT_EQ(f.user().todayMl(), 350);
    EXPECT_EQ(f.integer("history_2026-03-05"), 1800);
    EXPECT_EQ(f.text("monthly_hits_2026_3"), s(R"({"5":1800,"6":350})"));

    f.at(QDate(2026, 3, 7), QTime(8, 0));
    // An ordinary change of day now, and the archive of the 6th goes from the earlier 250 to the
    // final 350.
    f.load();
    EXPECT_EQ(f.integer("history_2026-03-06"), 350);
    EXPECT_EQ(f.user().todayMl(), 0);
}

// Whichever drink changes the day, it may do so only once: a second change after the first drink
// would lose its 250 ml.
TEST(UserProvider, TwoFirstDrinksOfANewDayBothCount) {
    UserFixture f(QDate(2026, 3, 5), QTime(23, 59));
    f.load();
    f.drink(700);
    f.at(QDate(2026, 3, 6), QTime(0, 0, 1));
    // Both started before either is awaited, as two quick taps would.
    auto first = f.user().addDrink(250, s("水杯"), s("💧"));
    auto second = f.user().addDrink(500, s("大杯"), s("🥤"));
    // Nothing is checked until both are done: 250 + 500 = 750 for the 6th, with the 700 of the 5th
    // archived.
    test::await(std::move(first));
    test::await(std::move(second));
    EXPECT_EQ(f.user().todayMl(), 750);
    EXPECT_EQ(f.user().logs().size(), 2);
    EXPECT_EQ(f.integer("today_ml"), 750);
    EXPECT_EQ(f.integer("history_2026-03-05"), 700);
    EXPECT_EQ(f.text("monthly_hits_2026_3"), s(R"({"5":700,"6":750})"));
}

// The streak counts back from yesterday until the first day under the goal and adds today once
// today has reached it. With a goal of 2000 and 2100, then 1900 on the days before, yesterday
// counts and the day before ends the walk: 1 with 500 ml today, 2 with 2000. Past days are
// measured against the goal of now, so two days of 1800 are worth nothing at 2000 and two at 1500.
TEST(UserProvider, StreakRules) {
    struct Case {
        const char* name;
        int goal;
        std::vector<std::pair<int, int>> history;  // (days ago, ml)
        int today;
        int streak;
    };
    const Case cases[] = {
        {"unfinished today neither counts nor breaks", 2000, {{1, 2100}, {2, 1900}}, 500, 1},
        {"finished today counts", 2000, {{1, 2100}, {2, 1900}}, 2000, 2},
        {"nothing stored, today done", 2000, {}, 2500, 1},
        {"nothing at all", 2000, {}, 0, 0},
        {"a raised goal turns past days into misses", 2000, {{1, 1800}, {2, 1800}}, 0, 0},
        {"the same days under the old goal", 1500, {{1, 1800}, {2, 1800}}, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserFixture f(QDate(2026, 5, 20), QTime(12, 0));
        UserProfile p;
        p.dailyGoalMl = c.goal;
        // Stored before the load, since the streak is worked out with the goal read there.
        f.prefs().setString(s("user_profile"), QString::fromStdString(p.toMap().dump()));
        // Day 1 is 19 May and day 2 is 18 May; a day without an entry counts as missed.
        for (const auto& [ago, ml] : c.history) f.setHistory(QDate(2026, 5, 20).addDays(-ago), ml);
        f.setToday("2026-05-20", c.today);
        f.load();
        EXPECT_EQ(f.user().streakDays(), c.streak);
    }
}

// Two sources can give a past day's total, the month object and the day's history key, and the
// month object goes first.
TEST(UserProvider, TheCurrentMonthInMemoryOverridesTheArchiveAndTheWalkStopsAt365) {
    UserFixture f(QDate(2026, 3, 5), QTime(12, 0));
    // More days than the walk may take, so that the result of 365 comes from the limit and not
    // from running out of history. Today has no drink and is passed over.
    for (int ago = 1; ago <= 400; ++ago) f.setHistory(QDate(2026, 3, 5).addDays(-ago), 2500);
    f.load();
    EXPECT_EQ(f.user().streakDays(), 365);
    // The month object says day 3 missed; it wins over the archived 2500 for that day.
    f.prefs().setString(s("monthly_hits_2026_3"), s(R"({"3":100,"4":2500})"));
    f.load();
    // Day 4 with 2500 counts and day 3 with 100 ends the walk, whatever its history key says.
    EXPECT_EQ(f.user().streakDays(), 1);
}

// Both figures are worked out from the total and the goal and are held within their range:
// progress between 0 and 1, the rest never below 0.
TEST(UserProvider, ProgressAndRemaining) {
    UserFixture f;
    UserProfile p;
    p.dailyGoalMl = 2000;
    f.user().updateProfile(p);
    f.drink(500);
    EXPECT_DOUBLE_EQ(f.user().progress(), 0.25);
    EXPECT_EQ(f.user().remainingMl(), 1500);
    // 2500 of 2000 ml would be 1.25 with -500 left; the results are 1.0 and 0.
    f.drink(2000);
    EXPECT_DOUBLE_EQ(f.user().progress(), 1.0);
    EXPECT_EQ(f.user().remainingMl(), 0);
    // A goal of 0 or less gives no progress and nothing left to drink, and there is no division by
    // it. It is set on the profile object directly, without a save.
    for (int goal : {0, -100}) {
        f.user().profile().dailyGoalMl = goal;
        EXPECT_DOUBLE_EQ(f.user().progress(), 0.0);
        EXPECT_EQ(f.user().remainingMl(), 0);
    }
}

TEST(UserProvider, ProfileSavesInItsStoredFormAndAdoptionNeedsADynamicGoal) {
    UserFixture f;
    f.load();
    QSignalSpy changed(&f.user(), &UserProvider::changed);
    f.user().adoptDynamicGoal();  // no weather-adjusted goal yet: nothing happens
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(f.prefs().contains(s("user_profile")));

    UserProfile p;
    p.nickname = s("小林");
    p.weight = 70;
    p.onboardingCompleted = true;
    f.user().updateProfile(p);
    // updateProfile() does not hand back anything to wait for, so the stored text is read only
    // once the background tasks are done.
    test::await(f.t.core->tasks().whenIdle());
    EXPECT_EQ(changed.count(), 1);
    // The whole profile is written, with the defaults for the fields that were not set and null
    // for the position. The weight of 70 is stored as 70.0.
    EXPECT_EQ(f.text("user_profile"),
              s(R"({"nickname":"小林","gender":"男","activityLevel":"久坐","weight":70.0,"dailyGoalMl":2300,)"
                R"("wakeTime":"07:00","bedTime":"23:00","reminderIntervalMin":90,"reminderStyle":"温柔",)"
                R"("notificationsEnabled":true,"onboardingCompleted":true,"cachedLat":null,"cachedLon":null})"));
    // profile() gives access to the live object, so this changes memory only until saveProfile()
    // writes it.
    f.user().profile().dailyGoalMl = 2600;
    test::await(f.user().saveProfile());
    f.t.restart();
    f.load();
    EXPECT_EQ(f.user().profile().dailyGoalMl, 2600);
    EXPECT_EQ(f.user().nickname(), s("小林"));
}

TEST(UserProvider, PresetOperations) {
    UserFixture f;
    f.load();
    QSignalSpy changed(&f.user(), &UserProvider::changed);
    // There are three default cups, at 0 to 2, so 3 and -1 are both outside the list. Such calls
    // are ignored: no signal, and the cups are not written.
    test::await(f.user().removeDrinkPreset(3));
    test::await(f.user().updateDrinkPreset(-1, DrinkPreset{}));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(f.prefs().contains(s("drink_presets")));

    // Tea goes to the end at 3, the cup at 0 becomes the small one, and removing 1 takes out the
    // big one. The small cup, coffee and tea remain, in that order.
    test::await(f.user().addDrinkPreset(DrinkPreset{s("🍵"), s("茶"), 200}));
    test::await(f.user().updateDrinkPreset(0, DrinkPreset{s("💧"), s("小杯"), 150}));
    test::await(f.user().removeDrinkPreset(1));
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(f.text("drink_presets"), s(R"([{"icon":"💧","name":"小杯","ml":150},)"
                                         R"({"icon":"☕","name":"咖啡","ml":300},{"icon":"🍵","name":"茶","ml":200}])"));
    // The defaults are written out in full; the key is not simply removed.
    test::await(f.user().resetDrinkPresets());
    EXPECT_EQ(f.text("drink_presets"), s(R"([{"icon":"💧","name":"水杯","ml":250},)"
                                         R"({"icon":"🥤","name":"大杯","ml":500},{"icon":"☕","name":"咖啡","ml":300}])"));

    // A stored cup with only a name gets the water drop and 250 ml.
    f.prefs().setString(s("drink_presets"), s(R"([{"name":"保温杯"}])"));
    f.load();
    EXPECT_EQ(f.user().drinkPresets(), (QList<DrinkPreset>{{s("💧"), s("保温杯"), 250}}));
    // An empty stored list means that the user has no cups. Only a missing key brings the
    // defaults.
    f.prefs().setString(s("drink_presets"), s("[]"));
    f.load();
    EXPECT_TRUE(f.user().drinkPresets().isEmpty());
}

// The cup manager's rows outlive a change of another cup (a half-swiped row must not take over the
// next cup's delegate): a new cup is inserted, an edit changes its row, a deleted cup's row is
// removed, and only a list that is none of those resets the model.
TEST(UserProvider, CupModelChangesOnlyTheRowsThatChanged) {
    UserFixture f;
    f.load();
    // One model object is held for the whole test; the changes and the reload below must all
    // arrive in it.
    DrinkPresetListModel& model = *f.user().presetModel();
    // Each row as one text of icon, name and amount, read through the roles a delegate uses.
    const auto rows = [&] {
        QStringList out;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            out << model.data(index, DrinkPresetListModel::IconRole).toString() +
                       model.data(index, DrinkPresetListModel::NameRole).toString() +
                       model.data(index, DrinkPresetListModel::MlRole).toString();
        }
        return out;
    };
    EXPECT_EQ(rows(), (QStringList{s("💧水杯250"), s("🥤大杯500"), s("☕咖啡300")}));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy count(&model, &RowListModel::countChanged);

    // The three defaults take rows 0 to 2, so the new cup is inserted at 3.
    test::await(f.user().addDrinkPreset(DrinkPreset{s("🍵"), s("茶"), 200}));
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 3);
    test::await(f.user().updateDrinkPreset(2, DrinkPreset{s("☕"), s("拿铁"), 350}));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 2);
    test::await(f.user().removeDrinkPreset(1));
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 1);
    EXPECT_EQ(reset.count(), 0);
    // The insert and the removal each change the count, the edit does not.
    EXPECT_EQ(count.count(), 2);
    EXPECT_EQ(rows(), (QStringList{s("💧水杯250"), s("☕拿铁350"), s("🍵茶200")}));

    // Another process replaced two cups by one: no cheaper way to say it than a reset.
    f.prefs().setString(s("drink_presets"), s(R"([{"icon":"🥛","name":"牛奶","ml":200}])"));
    // The provider learns of a write made behind its back only when it is asked to reload.
    f.user().reloadFromStore();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model.count(), 1);
    EXPECT_EQ(rows(), QStringList{s("🥛牛奶200")});
}

// Screens bind to one kind of state each: a drink must not rebuild the cup list, a cup change not
// the day's log, and a reload that finds nothing new announces nothing.
TEST(UserProvider, EachKindOfChangeIsAnnouncedByItsOwnSignal) {
    UserFixture f;
    f.load();
    // Whatever the load has started must be finished before the spies exist, or a late signal
    // would be counted for the first case.
    test::await(f.t.core->tasks().whenIdle());
    QSignalSpy profile(&f.user(), &UserProvider::profileChanged);
    QSignalSpy intake(&f.user(), &UserProvider::intakeChanged);
    QSignalSpy presets(&f.user(), &UserProvider::presetsChanged);
    QSignalSpy goal(&f.user(), &UserProvider::goalChanged);
    QSignalSpy any(&f.user(), &UserProvider::changed);
    // One action and how often each signal is expected from it. The signal for any change comes
    // once per real change, together with the one for its kind.
    struct Case {
        const char* what;
        std::function<void()> act;
        int profile, intake, presets, any;
    };
    // The cases run in this order on one fixture and build on each other, so the reload with
    // nothing new follows changes the provider has made and stored itself.
    const std::vector<Case> cases = {
        {"a drink", [&] { f.drink(250); }, 0, 1, 0, 1},
        {"a new cup", [&] { test::await(f.user().addDrinkPreset({s("🥛"), s("牛奶"), 200})); }, 0, 0, 1, 1},
        {"a cup change that changes nothing", [&] { test::await(f.user().removeDrinkPreset(99)); }, 0, 0, 0, 0},
        {"a profile save", [&] {
             f.user().profile().nickname = s("小汀");
             test::await(f.user().saveProfile());
         }, 1, 0, 0, 1},
        {"a reload with nothing new", [&] { EXPECT_FALSE(f.user().reloadFromStore()); }, 0, 0, 0, 0},
        {"another process's drink", [&] {
             // A second IntakeStore on the same preferences writes the drink without the provider
             // noticing, as another process would. The reload then returns true because it found
             // something.
             IntakeStore(f.prefs(), *f.t.clock).addDrink(100, s("喝水"), s("💧"), f.t.clock->now(), 2000);
             EXPECT_TRUE(f.user().reloadFromStore());
         }, 0, 1, 0, 1},
    };
    for (const Case& c : cases) {
        // Cleared before each action, so the counts belong to that case alone.
        for (QSignalSpy* spy : {&profile, &intake, &presets, &goal, &any}) spy->clear();
        c.act();
        EXPECT_EQ(profile.count(), c.profile) << c.what;
        EXPECT_EQ(intake.count(), c.intake) << c.what;
        EXPECT_EQ(presets.count(), c.presets) << c.what;
        EXPECT_EQ(goal.count(), 0) << c.what;
        EXPECT_EQ(any.count(), c.any) << c.what;
    }
    // 250 ml from the first case and 100 from the other process; the reload added to the day and
    // did not replace it.
    EXPECT_EQ(f.user().todayMl(), 350);
}

TEST(UserProvider, ACorruptOrWrongTypedStoredValueFailsTheLoadWhereItIsRead) {
    // One stored value that cannot be used, either broken JSON, JSON of the wrong shape, or the
    // wrong type in the store.
    struct Case {
        const char* key;
        const char* json;  // stored as text; nullptr = store the integer 5 instead
    };
    // Each key the load depends on appears, down to yesterday's history entry. A number given as
    // text, such as "250" for an amount, is refused and not converted.
    const Case cases[] = {
        {"user_profile", "{not json"},
        {"user_profile", R"({"dailyGoalMl":"2300"})"},
        {"user_profile", "[]"},
        {"today_logs", "oops"},
        {"today_logs", R"({"time":"08:00"})"},
        {"today_logs", R"([{"ml":"250"}])"},
        {"today_logs", nullptr},
        {"today_ml", R"("250")"},
        {"today_date", nullptr},
        {"drink_presets", "[1]"},
        {"drink_presets", "{"},
        {"monthly_hits_2026_3", R"({"x":1})"},
        {"monthly_hits_2026_3", R"({"1":"1800"})"},
        {"monthly_hits_2026_3", R"({"1":1.5})"},
        {"history_2026-03-04", R"("2500")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + (c.json ? c.json : "integer"));
        UserFixture f;
        // A valid day and profile first, then one key is overwritten, so the failure can only come
        // from that key. The nickname shows whether part of the state was taken over.
        f.setToday("2026-03-05", 2500, "[]");
        UserProfile stored;
        stored.nickname = s("小林");
        f.prefs().setString(s("user_profile"), QString::fromStdString(stored.toMap().dump()));
        if (c.json)
            f.prefs().setString(s(c.key), s(c.json));
        else
            f.prefs().setInt(s(c.key), 5);
        QSignalSpy changed(&f.user(), &UserProvider::changed);
        // Any exception will do, as the values fail in different places.
        EXPECT_ANY_THROW(f.load());
        EXPECT_EQ(changed.count(), 0);
        // A failed load takes over nothing, not even what was read before the failure: half a
        // state would be shown (and written back) as if it were the whole day.
        EXPECT_EQ(f.user().nickname(), QString());
        // The stored value is left as it was for the user (or a fix) to deal with.
        if (c.json) {
            // The integer cases have no text to compare with and are left out.
            EXPECT_EQ(f.text(c.key), s(c.json));
        }
    }
}

// Unlike loadProfile(), startUp() does not pass the exception on: it ends in the log and in
// initError(), and the app goes on with the defaults.
TEST(AppCore, StartUpLogsAnInitErrorAndKeepsTheDefaults) {
    test::TempCore t;
    t.core->prefs().setString(QStringLiteral("user_profile"), QStringLiteral("{broken"));
    log::Capture log;
    test::await(t.core->startUp());
    EXPECT_TRUE(log.contains(QStringLiteral("Init error: "))) << log.lines().join(u'\n').toStdString();
    EXPECT_FALSE(t.core->initError().isEmpty());
    EXPECT_FALSE(t.core->user().onboardingCompleted());

    // With the broken value gone, the same core can be started again. The second start clears the
    // earlier error and takes the day from the clock.
    t.core->prefs().remove(QStringLiteral("user_profile"));
    test::await(t.core->startUp());
    EXPECT_TRUE(t.core->initError().isEmpty());
    EXPECT_EQ(t.core->user().date(), QStringLiteral("2026-03-05"));
}
