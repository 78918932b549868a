// Earlier days: drinks added, changed and removed after the day is over, with the day total,
// month object, history record and streak recomputed; export to a file and merge back in.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <functional>

#include "platform/clock.h"
#include "state/intake_days.h"
#include "state/intake_store.h"
#include "state/intake_transfer.h"
#include "storage/database.h"
#include "storage/preference_store.h"
#include "support/qt_printers.h"
#include "utils/errors.h"

using namespace tidelo;
using Format = intake_transfer::Format;

namespace {

// The goal handed to every store call here. A total equal to it is already a hit: 1500 ml plus 500
// ml makes the day count towards the streak.
constexpr int kGoal = 2000;
// The day offsets in these tests count back from this date: 1 is 4 March, 5 is 28 February, 33 is
// 31 January and 64 is 31 December 2025. Moving it changes which offsets cross a month or year
// boundary, and the literal dates in the tests would no longer match.
const QDate kHistoryToday(2026, 3, 5);

// A store on a fresh folder with a clock standing at 2026-03-05 20:00 (Shanghai).
struct History {
    History()
        : clock(QDateTime(kHistoryToday, QTime(20, 0), QTimeZone("Asia/Shanghai")), QTimeZone("Asia/Shanghai")),
          db(QDir(dir.path()).filePath(QStringLiteral("tidelo.db"))),
          prefs(db),
          intake(prefs, clock),
          days(prefs, clock) {}

    // Records drinks as they happen: `daysAgo` days before today, at the given time.
    void drinkOn(int daysAgo, int ml, const QString& time = QStringLiteral("09:00"),
                 const QString& description = QStringLiteral("喝水")) {
        const QDateTime at(kHistoryToday.addDays(-daysAgo), QTime::fromString(time, QStringLiteral("HH:mm")),
                           clock.timeZone());
        // The clock goes to the moment of the drink first, so that the store sees that day as its
        // current one, and returns to 20:00 on 5 March afterwards, where the changes under test
        // are made. Callers add the older days before the newer ones, as a running app would.
        clock.set(at);
        intake.addDrink(ml, description, QStringLiteral("💧"), at, kGoal);
        clock.set(QDateTime(kHistoryToday, QTime(20, 0), clock.timeZone()));
    }
    // A day archived before drinks were kept per day: its total alone, in both stored forms.
    void totalOnly(int daysAgo, int ml) {
        const QDate date = kHistoryToday.addDays(-daysAgo);
        QMap<int, int> month;
        // The month object holds the whole month under one key, so the entries already there are
        // read first and written back with the new one. After totalOnly(65, 1800) and
        // totalOnly(64, 2100), December 2025 has to hold both 30: 1800 and 31: 2100.
        if (const auto stored = prefs.getString(IntakeStore::monthKey(date))) {
            const auto object = nlohmann::json::parse(stored->toStdString());
            for (const auto& [day, value] : object.items()) month.insert(std::stoi(day), value.get<int>());
        }
        month.insert(date.day(), ml);
        // The map is walked by day number and ordered_json keeps the order of insertion, so the
        // days are stored as 2, 10, 12. A plain json object would sort its keys as text and put
        // "10" before "2".
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (auto it = month.cbegin(); it != month.cend(); ++it)
            object[std::to_string(it.key())] = it.value();
        prefs.setString(IntakeStore::monthKey(date), QString::fromStdString(object.dump()));
        // The history record gets the same total as the month entry. No drink list is written for
        // the day, which is what sets it apart from a day made by drinkOn().
        prefs.setInt(IntakeStore::historyKey(date), ml);
    }
    // Reads the stored month object directly, past the classes under test. It gives -1 both when
    // the month has no object and when the object has no entry for the day, so a missing entry
    // can't be mistaken for a stored 0.
    int monthEntry(const QDate& date) const {
        const auto stored = prefs.getString(IntakeStore::monthKey(date));
        if (!stored) return -1;
        const auto object = nlohmann::json::parse(stored->toStdString());
        const std::string day = std::to_string(date.day());
        return object.contains(day) ? object[day].get<int>() : -1;
    }
    // Every recorded day with its total, in a form that two stores, or one store before and after
    // a call, can be compared by. The drinks themselves are not part of it.
    QMap<QDate, int> totals() {
        QMap<QDate, int> out;
        for (const auto& day : days.all()) out.insert(day.date, day.totalMl);
        return out;
    }

    // Members are built in this order and destroyed in reverse. The folder has to exist before the
    // database opens a file in it and must outlast the database; the preferences need the
    // database, and the two intake classes need the preferences and the clock.
    QTemporaryDir dir;
    FakeClock clock;
    Database db;
    PreferenceStore prefs;
    IntakeStore intake;
    IntakeDays days;
};

// Builds a drink from UTF-8 literals. DrinkLog is filled by position (time, icon, description,
// amount), so a change in the order of its fields has to be followed here.
DrinkLog drink(const char* time, int ml, const char* description = "喝水") {
    return DrinkLog{QString::fromUtf8(time), QStringLiteral("💧"), QString::fromUtf8(description), ml};
}

}  // namespace

// Each case prepares a store, makes one change through IntakeDays and checks it in the returned
// snapshot, in a fresh load and in the raw records. Today has no drinks in the first four cases,
// and an unfinished today doesn't break the streak: with 2000 ml on both days before, it is 2.
TEST(EarlierDays, ChangesRecomputeTheDayItsRecordsAndTheStreak) {
    const QDate yesterday = kHistoryToday.addDays(-1);
    struct Case {
        const char* name;
        std::function<void(History&)> setUp;
        // Receives the store as an argument because each case gets a new History, which doesn't
        // exist yet when the table is built. The date is captured by reference, which works
        // because it is declared before the table and so outlives it.
        std::function<IntakeSnapshot(IntakeDays&)> change;
        int yesterdayMl;  // the day's total afterwards (0: no record left)
        int streakBefore;
        int streakAfter;
    };
    const std::vector<Case> cases = {
        {"a forgotten drink turns a missed day into a hit and lengthens the streak",
         [](History& h) {
             h.drinkOn(2, 2000);
             h.drinkOn(1, 1500);
         },
         [&](IntakeDays& s) { return s.addDrink(yesterday, drink("21:00", 500), kGoal); }, 2000, 0, 2},
        {"a drink is added beside a total kept without drinks",
         [](History& h) {
             h.totalOnly(2, 2100);
             h.totalOnly(1, 1800);
         },
         [&](IntakeDays& s) { return s.addDrink(yesterday, drink("08:00", 300), kGoal); }, 2100, 0, 2},
        {"deleting the only drink of a day removes its history record",
         [](History& h) {
             h.drinkOn(2, 2000);
             h.drinkOn(1, 2500);
         },
         [&](IntakeDays& s) { return s.removeDrink(yesterday, 0, kGoal); }, 0, 2, 0},
        {"a smaller amount corrected on a hit day breaks the streak",
         [](History& h) {
             h.drinkOn(2, 2000);
             h.drinkOn(1, 1200, QStringLiteral("08:00"));
             h.drinkOn(1, 800, QStringLiteral("12:00"));
         },
         [&](IntakeDays& s) { return s.replaceDrink(yesterday, 1, drink("12:00", 300), kGoal); }, 1500, 2, 0},
        {"today's drinks are today's keys: an added drink lands in today_ml",
         [](History& h) { h.drinkOn(1, 2000); },
         [&](IntakeDays& s) { return s.addDrink(kHistoryToday, drink("07:00", 2000), kGoal); }, 2000, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        History h;
        c.setUp(h);
        // This load does more than read: it starts 5 March, so drinks still held as the current
        // day's are archived under yesterday. The change that follows then works on a finished
        // day.
        EXPECT_EQ(h.intake.load(kGoal).streakDays, c.streakBefore);
        const IntakeSnapshot after = c.change(h.days);
        EXPECT_EQ(after.streakDays, c.streakAfter);
        // The snapshot returned by the change and one loaded anew must agree; otherwise the page
        // would show a streak that is gone after the next start.
        EXPECT_EQ(h.intake.load(kGoal).streakDays, c.streakAfter);
        EXPECT_EQ(h.days.day(yesterday).totalMl, c.yesterdayMl);
        // A day that still has a total must carry the same figure in its history record and its
        // month entry. The replaced drink, for example, leaves 1200 + 300 = 1500 in both.
        if (c.yesterdayMl > 0) {
            EXPECT_EQ(h.prefs.getInt(IntakeStore::historyKey(yesterday)), c.yesterdayMl);
            EXPECT_EQ(h.monthEntry(yesterday), c.yesterdayMl);
        } else {
            // A day without drinks leaves no trace: the history record, the drink list and the
            // month entry are removed, not set to 0. The snapshot's monthly map is keyed by day of
            // the month, and yesterday (4 March) lies in the same month as today, so it must be
            // missing there too.
            EXPECT_FALSE(h.prefs.contains(IntakeStore::historyKey(yesterday)));
            EXPECT_FALSE(h.prefs.contains(IntakeDays::dayLogsKey(yesterday)));
            EXPECT_EQ(h.monthEntry(yesterday), -1);
            EXPECT_FALSE(after.monthlyHits.contains(yesterday.day()));
        }
    }
}

// The drinks are entered at 10:00, 08:00 and 09:00, so neither the order of entry nor appending at
// the end would give the expected 08:00, 09:00, 10:00.
TEST(EarlierDays, AFinishedDayKeepsItsDrinksInTimeOrder) {
    History h;
    h.drinkOn(1, 300, QStringLiteral("10:00"), QStringLiteral("咖啡"));
    h.drinkOn(1, 200, QStringLiteral("08:00"));
    h.intake.load(kGoal);  // today starts: yesterday is archived
    h.days.addDrink(kHistoryToday.addDays(-1), drink("09:00", 100, "茶"), kGoal);
    const IntakeDays::Day day = h.days.day(kHistoryToday.addDays(-1));
    EXPECT_EQ(day.totalMl, 600);
    ASSERT_EQ(day.drinks.size(), 3);
    EXPECT_EQ(day.drinks[0].time, QStringLiteral("08:00"));
    EXPECT_EQ(day.drinks[1].description, QStringLiteral("茶"));
    EXPECT_EQ(day.drinks[2].description, QStringLiteral("咖啡"));
}

TEST(EarlierDays, DaysOutsideTheWindowOrUnknownDrinksAreRefusedAndNothingIsWritten) {
    History h;
    h.drinkOn(1, 500);
    h.intake.load(kGoal);
    // Taken after the load, because archiving yesterday writes keys of its own, which would
    // otherwise look like writes by the refused calls.
    const QStringList keysBefore = h.prefs.keys();
    const auto before = h.totals();
    // 31 days back is 2 February, one day beyond the window, and the next call tries tomorrow. The
    // last two name drinks that don't exist: index 1 on a day with a single drink, and index 0 on
    // a day with none.
    EXPECT_THROW(h.days.addDrink(kHistoryToday.addDays(-31), drink("08:00", 100), kGoal), UserFacingError);
    EXPECT_THROW(h.days.addDrink(kHistoryToday.addDays(1), drink("08:00", 100), kGoal), UserFacingError);
    EXPECT_THROW(h.days.removeDrink(kHistoryToday.addDays(-1), 1, kGoal), UserFacingError);
    EXPECT_THROW(h.days.replaceDrink(kHistoryToday.addDays(-2), 0, drink("08:00", 1), kGoal), UserFacingError);
    // The key list shows that no record was added or removed, and the totals show that no existing
    // amount changed.
    EXPECT_EQ(h.prefs.keys(), keysBefore);
    EXPECT_EQ(h.totals(), before);
    // The oldest day still inside the window can be changed.
    h.days.addDrink(kHistoryToday.addDays(-30), drink("08:00", 100), kGoal);
    EXPECT_EQ(h.days.day(kHistoryToday.addDays(-30)).totalMl, 100);
}

// all() and totals() read each kind of record once for many days; they must say what reading
// each day on its own says, at month and year boundaries, for a day raised by the backend's month,
// a day with its total only, and today's keys both rolled over and still naming yesterday.
TEST(EarlierDays, ReadingManyDaysAtOnceAgreesWithReadingEachDay) {
    for (const bool drinkToday : {true, false}) {
        SCOPED_TRACE(drinkToday ? "today has drinks" : "the stored day is yesterday, not rolled over");
        History h;
        h.totalOnly(65, 1800);  // 2025-12-30
        h.totalOnly(64, 2100);  // 2025-12-31
        h.totalOnly(5, 900);    // 2026-02-28
        h.drinkOn(33, 400, QStringLiteral("07:30"));  // 2026-01-31
        h.drinkOn(4, 700, QStringLiteral("12:00"));   // 2026-03-01
        h.drinkOn(4, 300, QStringLiteral("08:00"));
        h.drinkOn(2, 2500);
        h.drinkOn(1, 600);
        if (drinkToday) h.drinkOn(0, 250);
        // The backend's month raised 3 March above its history record.
        QMap<int, int> march = intake_records::readMonth(h.prefs, 2026, 3);
        march.insert(3, 3000);
        intake_records::writeMonth(h.prefs, 2026, 3, march);

        // 70 days back is 25 December 2025, a few days before the oldest record, so the loop below
        // visits every stored day.
        const QDate first = kHistoryToday.addDays(-70);
        QList<IntakeDays::Day> each;
        // Days with neither a total nor drinks are left out, and the dates ascend. all() has to
        // match in both respects, since the lists are compared element by element.
        for (QDate d = first; d <= kHistoryToday; d = d.addDays(1))
            if (const IntakeDays::Day day = h.days.day(d); day.totalMl > 0 || !day.drinks.isEmpty()) each.append(day);
        EXPECT_EQ(h.days.all(), each);
        // Guards against two lists that agree only because both miss days. The seven are 30 and 31
        // December, 31 January, 28 February and 1, 3 and 4 March; the eighth is today.
        ASSERT_EQ(each.size(), drinkToday ? 8 : 7);
        EXPECT_EQ(h.days.day(QDate(2026, 3, 3)).totalMl, 3000);

        // Both ends of a range belong to it: the first gives 31 December (2100) and 31 January
        // (400). The third runs past today, and the last covers days without records and must give
        // an empty map.
        for (const auto& [from, to] : {std::pair{QDate(2025, 12, 31), QDate(2026, 1, 31)},
                                       std::pair{QDate(2026, 2, 28), QDate(2026, 3, 1)},
                                       std::pair{QDate(2026, 3, 2), QDate(2026, 3, 8)},
                                       std::pair{QDate(2026, 1, 1), QDate(2026, 1, 30)}}) {
            SCOPED_TRACE(from.toString(Qt::ISODate).toStdString() + " to " + to.toString(Qt::ISODate).toStdString());
            QMap<QDate, int> expected;
            for (const auto& day : each)
                if (day.date >= from && day.date <= to && day.totalMl > 0) expected.insert(day.date, day.totalMl);
            EXPECT_EQ(h.days.totals(from, to), expected);
        }
    }
}

// The stored form of a date, as the keys and the export write it, and read back.
TEST(EarlierDays, DatesAreStoredAsYearMonthDay) {
    const std::pair<QDate, const char*> cases[] = {
        {QDate(2026, 3, 5), "2026-03-05"}, {QDate(1999, 12, 31), "1999-12-31"}, {QDate(2000, 1, 1), "2000-01-01"},
        {QDate(9999, 10, 10), "9999-10-10"}, {QDate(226, 3, 3), "0226-03-03"},   {QDate(10000, 1, 2), "10000-01-02"},
    };
    for (const auto& [date, text] : cases) {
        EXPECT_EQ(IntakeStore::formatDate(date), QString::fromLatin1(text));
        // Years are padded to four digits, so 226 becomes "0226" and reads back. A five-digit year
        // is checked in the written direction only.
        if (date.year() <= 9999) {
            EXPECT_EQ(intake_records::parseDate(QString::fromLatin1(text)), date);
        }
    }
    // Parsing is strict: a month of one digit, slashes, a day that the calendar doesn't have and
    // full-width digits each give an invalid date instead of a near guess.
    for (const char* bad : {"2026-3-05", "2026/03/05", "2026-02-30", "２０２６-03-05", ""})
        EXPECT_FALSE(intake_records::parseDate(QString::fromUtf8(bad)).isValid()) << bad;
}

// A stored drink list is read without building the JSON document when it has the plain form;
// whatever the form, the drinks (or the refusal) are those of reading the document element by element.
TEST(EarlierDays, AStoredDrinkListReadsAsItsJsonDocumentSays) {
    // The list mixes plain entries with spacing, nulls, missing, repeated and unknown fields,
    // escapes, an amount too large for 32 bits, wrong types, broken JSON and a top level that is
    // no array. No expected result is noted, since the reference below works it out for each text.
    const char* const stored[] = {
        R"([{"time":"08:00","icon":"💧","description":"喝水","ml":300},{"time":"09:30","icon":"🍵","description":"茶","ml":-5}])",
        " [ { \"ml\" : 0 , \"time\" : \"07:00\" } ]\n",
        R"([{"time":null,"icon":null,"description":null,"ml":null},{}])",
        R"([{"time":"10:00","ml":1,"ml":2,"extra":{"a":[1,{"b":null}]},"n":1.5,"t":true}])",
        R"([{"description":"说\"好\"\n","icon":"\ud83d\udca7","ml":100}])",
        R"([{"description":"🥤🧋","ml":9999999999}])",
        R"([{"ml":2.0}])",
        R"([{"ml":"300"}])",
        R"([{"time":8}])",
        R"([{"ml":01}])",
        R"([{"ml":300}] x)",
        R"([{"ml":300},])",
        R"([300])",
        R"({"ml":300})",
        R"([])",
    };
    History h;
    const QString key = IntakeDays::dayLogsKey(QDate(2026, 3, 1));
    for (const char* text : stored) {
        SCOPED_TRACE(text);
        h.prefs.setString(key, QString::fromUtf8(text));
        // Stays empty when the document can't be parsed, isn't an array or has an element that
        // fromMap() refuses. The drinks are gathered in a separate list and assigned only at the
        // end, so a failure at the second element doesn't leave a reference with just the first.
        std::optional<QList<DrinkLog>> reference;
        try {
            const auto document = nlohmann::ordered_json::parse(std::string(text));
            if (!document.is_array()) throw FormatError(QString());
            QList<DrinkLog> drinks;
            for (const auto& element : document) drinks.append(DrinkLog::fromMap(element));
            reference = drinks;
        } catch (const std::exception&) {
        }
        if (reference) {
            EXPECT_EQ(intake_records::readLogs(h.prefs, key), *reference);
        } else {
            // Whatever kind of exception the reference ran into, a JSON parse error included,
            // readLogs() must report it as FormatError.
            EXPECT_THROW(intake_records::readLogs(h.prefs, key), FormatError);
        }
    }
}

TEST(IntakeTransfer, ExportedFileImportedIntoAFreshStoreGivesTheSameDaysAndTwiceAddsNothing) {
    for (const Format format : {Format::Csv, Format::Json}) {
        SCOPED_TRACE(format == Format::Csv ? "csv" : "json");
        History source;
        // 24 January, beyond the 30 days within which addDrink() accepts a change. The merge has
        // to take it all the same, or the totals of the two stores would differ.
        source.totalOnly(40, 1900);  // from before drinks were kept per day
        source.drinkOn(3, 250, QStringLiteral("08:00"), QStringLiteral("喝水, 温的"));
        source.drinkOn(3, 250, QStringLiteral("08:00"), QStringLiteral("喝水, 温的"));  // the same twice
        source.drinkOn(3, 400, QStringLiteral("13:15"), QStringLiteral("说 \"干杯\""));
        source.drinkOn(1, 2400, QStringLiteral("18:00"));
        source.drinkOn(0, 300, QStringLiteral("07:30"));
        const QByteArray file = intake_transfer::exportDays(source.days.all(), format);

        History target;
        // parseFile() isn't told the format, so it has to recognise CSV or JSON from the content.
        // The date lets it refuse rows that lie after today.
        const auto rows = intake_transfer::parseFile(file, kHistoryToday);
        const IntakeDays::MergeResult first = target.days.merge(rows, kGoal);
        // One row for the day with a total only, three for 2 March, one for yesterday and one for
        // today. The two identical drinks of 2 March both count: a merge that dropped repeats
        // within a file would add 5 and leave that day at 650 instead of 900.
        EXPECT_EQ(first.added, 6);
        EXPECT_EQ(first.skipped, 0);
        EXPECT_EQ(target.totals(), source.totals());
        EXPECT_EQ(target.days.day(kHistoryToday.addDays(-3)).drinks, source.days.day(kHistoryToday.addDays(-3)).drinks);
        // The row dated today has to arrive among the current day's drinks, where load() finds it,
        // and not only in the history.
        EXPECT_EQ(target.intake.load(kGoal).todayMl, 300);

        const IntakeDays::MergeResult second =
            target.days.merge(intake_transfer::parseFile(file, kHistoryToday), kGoal);
        EXPECT_EQ(second.added, 0);
        // A row is skipped when the store already holds its drink. The repeated one is skipped
        // twice because the store has two of it.
        EXPECT_EQ(second.skipped, 6);
        EXPECT_EQ(target.totals(), source.totals());
        EXPECT_EQ(target.intake.load(kGoal).logs.size(), 1);
    }
}

TEST(IntakeTransfer, CsvHasAHeaderAndQuotesWhatNeedsIt) {
    History h;
    h.drinkOn(0, 250, QStringLiteral("08:00"), QStringLiteral("茶, \"绿\""));
    const QByteArray csv = intake_transfer::exportDays(h.days.all(), Format::Csv);
    // The file starts with the UTF-8 byte order mark and ends its lines with CRLF; only the cell
    // with a comma and quotes is quoted, its inner quotes doubled. The mark stands in a literal of
    // its own because a hex escape takes in every hex digit after it, and the "da" of "date" would
    // be read as part of the last byte.
    EXPECT_EQ(csv, QByteArray("\xEF\xBB\xBF"
                              "date,time,ml,description,icon\r\n"
                              "2026-03-05,08:00,250,\"茶, \"\"绿\"\"\",💧\r\n"));
}

// A text cell that a spreadsheet would take for a formula is written with a leading apostrophe
// (its "text follows" mark), and so is one that starts with an apostrophe of its own; the import
// takes exactly one off, so every text comes back as it was.
TEST(IntakeTransfer, CsvCellsThatLookLikeFormulasAreMarkedAsTextAndComeBackUnchanged) {
    struct Case {
        const char* description;
        const char* icon;
        const char* cells;  // as the row has them after the time and the amount
    };
    // The sign matters only at the start of a cell: "温水 -1" stays as it is, while the icon "-"
    // becomes "'-". An icon of two apostrophes is written as three, so that taking one off
    // restores it. Where quoting is needed too, the apostrophe goes inside the quotes.
    const std::vector<Case> cases = {
        {"=cmd|' /C calc'!A0", "💧", "'=cmd|' /C calc'!A0,💧"},
        {R"(=HYPERLINK("http://127.0.0.1/x","点我"))", "💧",
         R"x("'=HYPERLINK(""http://127.0.0.1/x"",""点我"")",💧)x"},
        {"\t=1+1", "💧", "'\t=1+1,💧"},
        {"+86 电话", "💧", "'+86 电话,💧"},
        {"-3 度的冰水", "💧", "'-3 度的冰水,💧"},
        {"@SUM(A1:A9)", "=1", "'@SUM(A1:A9),'=1"},
        {"'引号开头", "''", "''引号开头,'''"},
        {"温水 -1", "-", "温水 -1,'-"},
        {"白水", "💧", "白水,💧"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // This local hides the helper function drink() for the rest of the loop body.
        const DrinkLog drink{QStringLiteral("08:00"), QString::fromUtf8(c.icon),
                             QString::fromUtf8(c.description), 250};
        const QByteArray csv =
            intake_transfer::exportDays({IntakeDays::Day{kHistoryToday, 250, {drink}}}, Format::Csv);
        EXPECT_EQ(csv, QByteArray("\xEF\xBB\xBF"
                                  "date,time,ml,description,icon\r\n"
                                  "2026-03-05,08:00,250,") +
                           c.cells + "\r\n");
        // Reads back the very bytes that were just compared. Each row is a pair of date and drink,
        // and the drink must be equal in every field, the icon included.
        const auto rows = intake_transfer::parseFile(csv, kHistoryToday);
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].first, kHistoryToday);
        EXPECT_EQ(rows[0].second, drink);
    }
}

TEST(IntakeTransfer, ABadLineIsNamedAndNothingIsImported) {
    // Without a byte order mark and with plain LF line ends, unlike the exported form. The parser
    // has to accept both for the cases below to get as far as their third line.
    const QByteArray header = "date,time,ml,description,icon\n";
    const QByteArray good = "2026-03-01,08:00,200,喝水,💧\n";
    struct Case {
        QByteArray line;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"2026-3-01,08:00,200,喝水,💧\n", "第 3 行：日期“2026-3-01”无效"},
        {"2026-03-06,08:00,200,喝水,💧\n", "第 3 行：日期 2026-03-06 在今天之后"},
        {"2026-03-01,8点,200,喝水,💧\n", "第 3 行：时间“8点”无效"},
        {"2026-03-01,08:00,0,喝水,💧\n", "第 3 行：饮水量“0”应为 1 到 9999 之间的整数"},
        {"2026-03-01,08:00,two,喝水,💧\n", "第 3 行：饮水量“two”"},
        {"2026-03-01,08:00,200,喝水\n", "第 3 行：应有 5 列，实际有 4 列"},
        {"2026-03-01,08:00,200,\"喝水,💧\n", "第 3 行：引号没有闭合"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        History h;
        try {
            h.days.merge(intake_transfer::parseFile(header + good + c.line + good, kHistoryToday), kGoal);
            ADD_FAILURE() << "no error";
        } catch (const UserFacingError& e) {
            // Only a part of the message is compared, so an expected text may stop early, as the
            // one for "two" does.
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expected))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("未导入任何记录"))) << e.message().toStdString();
        }
        EXPECT_TRUE(h.totals().isEmpty());
    }
    try {
        intake_transfer::parseFile("日期,时间\n" + good, kHistoryToday);
        ADD_FAILURE() << "no error";
    } catch (const UserFacingError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("第 1 行：表头应为 date,time,ml,description,icon")))
            << e.message().toStdString();
    }
    try {
        // JSON has no meaningful line numbers, so the message counts records from 1. The second
        // has true as its amount, which must be refused as a wrong type and not taken as 1.
        intake_transfer::parseFile(
            R"([{"date":"2026-03-01","time":"08:00","ml":200,"description":"喝水","icon":"💧"},
                                      {"date":"2026-03-01","time":"08:00","ml":true}])",
            kHistoryToday);
        ADD_FAILURE() << "no error";
    } catch (const UserFacingError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("第 2 条：“ml”的类型不对"))) << e.message().toStdString();
    }
}
