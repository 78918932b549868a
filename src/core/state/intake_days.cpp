/*
 * Reads, edits and imports the drinks and water totals of single days kept in the preference
 * store. The day named by the stored today date lives in today's keys, while other days are spread
 * over a month object, a history record and a list of drinks; read() and write() hide that split.
 * A total may exceed the sum of its drinks, and edits carry that remainder along. change() and
 * merge() follow one order inside a batch: today_.load(), read(), alter the drinks, recompute the
 * total, write().
 */
#include "state/intake_days.h"

#include <QHash>
#include <algorithm>
#include <limits>
#include <map>

#include "models/json_fields.h"
#include "platform/clock.h"
#include "storage/preference_store.h"
#include "utils/errors.h"

namespace tidelo {

using namespace jsonfield;

namespace {

const QString kDayLogsPrefix = QStringLiteral("day_logs_");

// Earlier days list their drinks by time ("HH:mm" sorts as text); equal times keep their order.
void sortByTime(QList<DrinkLog>& drinks) {
    std::stable_sort(drinks.begin(), drinks.end(),
                     [](const DrinkLog& a, const DrinkLog& b) { return a.time < b.time; });
}

// The index counts from 0 but the message from 1, so index 3 in a list of three is reported as
// record 4. Edits call this before touching the list, and the throw leaves change() before
// write().
void checkIndex(const QList<DrinkLog>& drinks, int index) {
    if (index < 0 || index >= drinks.size())
        throw UserFacingError(QStringLiteral("这一天没有第 %1 条饮水记录").arg(index + 1));
}

}  // namespace

// ---- stored forms -------------------------------------------------------------------------------

namespace intake_records {

// Takes 64 bits so that a sum of many drinks arrives whole and is limited here instead of
// overflowing an int first.
int clampDay(qint64 ml) {
    return static_cast<int>(std::clamp<qint64>(ml, 0, IntakeStore::kMaxDayMl));
}

// Refuses a value that does not fit instead of narrowing it: 4294967496 would otherwise turn into
// a plausible 200.
int storedInt(qint64 value, const QString& key) {
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw FormatError(QStringLiteral("已保存的“%1”超出范围：%2").arg(key).arg(value));
    return static_cast<int>(value);
}

// An absent key gives an empty list, and the drinks keep their stored order, which is what the
// indexes of replaceDrink() and removeDrink() refer to.
QList<DrinkLog> readLogs(const PreferenceStore& prefs, const QString& key) {
    QList<DrinkLog> logs;
    if (const auto stored = prefs.getString(key)) {
        const ordered_json array = parse(*stored, key);
        expectArray(array, "today_logs");
        logs.reserve(qsizetype(array.size()));
        for (const auto& element : array) logs.append(DrinkLog::fromMap(element));
    }
    return logs;
}

QString logsJson(const QList<DrinkLog>& logs) {
    // Starting from array() makes an empty list come out as "[]"; a default-constructed value
    // would be dumped as "null".
    ordered_json array = ordered_json::array();
    for (const auto& log : logs) array.push_back(log.toMap());
    return QString::fromStdString(array.dump());
}

QMap<int, int> readMonth(const PreferenceStore& prefs, int year, int month) {
    QMap<int, int> days;
    const QString key = IntakeStore::monthKey(year, month);
    const auto stored = prefs.getString(key);
    if (!stored) return days;
    const ordered_json object = parse(*stored, key);
    expectObject(object, "monthly_hits");
    for (const auto& [dayText, value] : object.items()) {
        bool ok = false;
        // Only the number is checked here, not whether the month has such a day; all() drops
        // impossible dates later.
        const int day = QString::fromStdString(dayText).toInt(&ok, 10);
        if (!ok)
            throw FormatError(
                QStringLiteral("已保存的“%1”中的日期“%2”不是数字").arg(key, QString::fromStdString(dayText)));
        // A whole amount written as 250.0 is a floating-point number in JSON and is refused too.
        if (!value.is_number_integer())
            throw FormatError(QStringLiteral("已保存的“%1”中第 %2 天的饮水量不是整数").arg(key).arg(day));
        days.insert(day, storedInt(value.get<qint64>(), key));
    }
    return days;
}

// Replaces the whole month object, so callers must pass every day they want to keep. Days come out
// in numeric order, 5 before 10, because the map is sorted and ordered_json keeps insertion order.
void writeMonth(PreferenceStore& prefs, int year, int month, const QMap<int, int>& days) {
    ordered_json object = ordered_json::object();
    for (auto it = days.cbegin(); it != days.cend(); ++it) object[std::to_string(it.key())] = it.value();
    prefs.setString(IntakeStore::monthKey(year, month), QString::fromStdString(object.dump()));
}

}  // namespace intake_records

using namespace intake_records;

// ---- days ---------------------------------------------------------------------------------------

QString IntakeDays::dayLogsKey(const QDate& date) {
    return dayLogsKey(IntakeStore::formatDate(date));
}
QString IntakeDays::dayLogsKey(const QString& storedDate) {
    return kDayLogsPrefix + storedDate;
}

// The part of the total that no listed drink explains: 1500 ml with drinks of 200 and 300 leaves
// 1000. It is floored at 0 because the drinks can add up to more than a clamped total.
int IntakeDays::Day::unitemizedMl() const {
    qint64 known = 0;
    for (const auto& drink : drinks) known += drink.ml;
    return static_cast<int>(std::max<qint64>(0, totalMl - known));
}

IntakeDays::IntakeDays(PreferenceStore& prefs, Clock& clock)
    : prefs_(prefs), clock_(clock), today_(prefs, clock) {}

IntakeDays::Day IntakeDays::read(const QDate& date) const {
    Day out;
    out.date = date;
    // The stored "today" is the day its keys name, even when that day has not been rolled over yet.
    if (prefs_.getString(IntakeStore::kTodayDate) == IntakeStore::formatDate(date)) {
        out.totalMl =
            clampDay(storedInt(prefs_.getInt(IntakeStore::kTodayMl).value_or(0), IntakeStore::kTodayMl));
        out.drinks = readLogs(prefs_, IntakeStore::kTodayLogs);
        return out;
    }
    const QMap<int, int> month = readMonth(prefs_, date.year(), date.month());
    const QString key = IntakeStore::historyKey(date);
    // A missing record counts as 0, so the larger-of-two rule below also works when just one of
    // the sources has the day.
    const int history = storedInt(prefs_.getInt(key).value_or(0), key);
    // The month object and the history record say the same unless the backend raised one.
    out.totalMl = clampDay(std::max(month.value(date.day(), 0), history));
    out.drinks = readLogs(prefs_, dayLogsKey(date));
    return out;
}

// Stores the total as given, apart from the clamp, without checking it against the drinks;
// change() and merge() compute it beforehand.
void IntakeDays::write(const Day& day) {
    const int total = clampDay(day.totalMl);
    const QDate& date = day.date;
    // The month is read again so that its other days survive the rewrite.
    QMap<int, int> month = readMonth(prefs_, date.year(), date.month());
    if (total > 0) {
        month.insert(date.day(), total);
    } else {
        month.remove(date.day());
    }
    writeMonth(prefs_, date.year(), date.month(), month);
    // The same test as in read(), so a day goes back to the keys it came from. The month object
    // above is updated in both cases.
    if (prefs_.getString(IntakeStore::kTodayDate) == IntakeStore::formatDate(date)) {
        prefs_.setInt(IntakeStore::kTodayMl, total);
        prefs_.setString(IntakeStore::kTodayLogs, logsJson(day.drinks));
        return;
    }
    // A day left with nothing is no longer a recorded day: no history record, no drinks key.
    const QString history = IntakeStore::historyKey(date);
    if (total > 0) {
        prefs_.setInt(history, total);
    } else {
        prefs_.remove(history);
    }
    // Separate from the total: a day with just an unitemized amount keeps its history record but
    // has no drinks key.
    if (day.drinks.isEmpty()) {
        prefs_.remove(dayLogsKey(date));
    } else {
        prefs_.setString(dayLogsKey(date), logsJson(day.drinks));
    }
}

IntakeDays::Day IntakeDays::day(const QDate& date) const {
    Day out;
    prefs_.batch([&] { out = read(date); });
    return out;
}

QList<IntakeDays::Day> IntakeDays::all() const {
    QList<Day> out;
    prefs_.batch([&] {
        // Serves as a sorted set: a date found in several sources is listed once, and the result
        // runs from the oldest day to the newest.
        std::map<QDate, bool> dates;
        const auto datePart = [](const QString& key, const QString& prefix) {
            return QDate::fromString(key.mid(prefix.size()), QStringLiteral("yyyy-MM-dd"));
        };
        for (const QString& prefix : {IntakeStore::kHistoryPrefix, kDayLogsPrefix}) {
            // The tilde sorts after digits, hyphens and underscores, so the range takes in every
            // key made of the prefix and a date.
            for (const auto& entry : prefs_.range(prefix, prefix + u'~')) {
                const QDate date = datePart(entry.key, prefix);
                if (date.isValid()) dates[date] = true;
            }
        }
        for (const auto& entry : prefs_.range(IntakeStore::kMonthPrefix, IntakeStore::kMonthPrefix + u'~')) {
            const QStringList parts = entry.key.mid(IntakeStore::kMonthPrefix.size()).split(u'_');
            bool yearOk = false, monthOk = false;
            // value() gives an empty string for a missing part, so a key without an underscore
            // fails the number check instead of reading past the list.
            const int year = parts.value(0).toInt(&yearOk);
            const int month = parts.value(1).toInt(&monthOk);
            if (parts.size() != 2 || !yearOk || !monthOk) continue;
            const QMap<int, int> days = readMonth(prefs_, year, month);
            for (auto it = days.cbegin(); it != days.cend(); ++it) {
                const QDate date(year, month, it.key());
                if (date.isValid()) dates[date] = true;
            }
        }
        const QDate stored = QDate::fromString(prefs_.getString(IntakeStore::kTodayDate).value_or(QString()),
                                               QStringLiteral("yyyy-MM-dd"));
        // write() leaves the stored day without a history record or drinks key, so it is added by
        // its own date.
        if (stored.isValid()) dates[stored] = true;
        for (const auto& [date, unused] : dates) {
            Day day = read(date);
            // Filters out days with nothing to show, such as a month entry of 0 without drinks.
            if (day.totalMl > 0 || !day.drinks.isEmpty()) out.append(std::move(day));
        }
    });
    return out;
}

// Runs edit on one day's drinks and returns the snapshot of today, whichever day was edited. The
// limits come first, so a refused date touches no stored data.
template <typename F>
IntakeSnapshot IntakeDays::change(const QDate& date, int goalMl, F&& edit) {
    const QDate today = clock_.today();
    if (!date.isValid() || date > today)
        throw UserFacingError(QStringLiteral("不能修改未来的日期：%1")
                                  .arg(date.isValid() ? IntakeStore::formatDate(date) : QString()));
    // The limit is inclusive: a day exactly kEditableDays back can still be edited.
    if (date < today.addDays(-kEditableDays))
        throw UserFacingError(QStringLiteral("只能修改最近 %1 天的记录：%2")
                                  .arg(kEditableDays)
                                  .arg(IntakeStore::formatDate(date)));
    IntakeSnapshot out;
    prefs_.batch([&] {
        // A finished day still in today's keys is archived first, so today's keys are today's.
        today_.load(goalMl);
        Day day = read(date);
        // The part no drink accounts for stays; the total follows the drinks.
        qint64 total = day.unitemizedMl();
        // The remainder has to be taken before the edit. With a total of 1000 and drinks of 300
        // and 200 it is 500, so removing the 200 gives 800; taken afterwards it would be 700 and
        // the total would stay at 1000.
        edit(day.drinks, date == today);
        for (const auto& drink : day.drinks) total += drink.ml;
        day.totalMl = clampDay(total);
        write(day);
        // Loaded again because the first snapshot predates the write.
        out = today_.load(goalMl);
    });
    return out;
}

IntakeSnapshot IntakeDays::addDrink(const QDate& date, const DrinkLog& drink, int goalMl) {
    return change(date, goalMl, [&](QList<DrinkLog>& drinks, bool isToday) {
        drinks.append(drink);
        // Today's drinks stay in the order they were entered; just earlier days are sorted.
        if (!isToday) sortByTime(drinks);
    });
}

IntakeSnapshot IntakeDays::replaceDrink(const QDate& date, int index, const DrinkLog& drink, int goalMl) {
    return change(date, goalMl, [&](QList<DrinkLog>& drinks, bool isToday) {
        checkIndex(drinks, index);
        drinks[index] = drink;
        // A new time can move the drink within an earlier day, so indexes held from before the
        // call may no longer fit.
        if (!isToday) sortByTime(drinks);
    });
}

IntakeSnapshot IntakeDays::removeDrink(const QDate& date, int index, int goalMl) {
    return change(date, goalMl, [&](QList<DrinkLog>& drinks, bool) {
        checkIndex(drinks, index);
        drinks.removeAt(index);
    });
}

// Adds the drinks a day does not have yet and counts the rest as skipped. Unlike change(), it sets
// no limit on how far back a date may lie.
IntakeDays::MergeResult IntakeDays::merge(const QList<std::pair<QDate, DrinkLog>>& drinks, int goalMl) {
    const QDate today = clock_.today();
    std::map<QDate, QList<DrinkLog>> byDay;
    for (const auto& [date, drink] : drinks) {
        // Every date is checked while grouping, before the batch starts, so one bad row stops the
        // import with nothing written.
        if (!date.isValid() || date > today)
            throw UserFacingError(
                QStringLiteral("不能导入未来的日期：%1").arg(IntakeStore::formatDate(date)));
        byDay[date].append(drink);
    }
    const auto key = [](const DrinkLog& d) {
        // The separator keeps fields from running together: 20 ml of "0x" and 200 ml of "x" at the
        // same time would otherwise share a key.
        return d.time + QChar(0x1f) + QString::number(d.ml) + QChar(0x1f) + d.description;
    };
    MergeResult result;
    prefs_.batch([&] {
        today_.load(goalMl);
        for (const auto& [date, incoming] : byDay) {
            Day day = read(date);
            qint64 rest = day.unitemizedMl();
            QHash<QString, int> unmatched;
            // Counts equal drinks instead of just noting them: if the day holds one and the import
            // brings two, the first is skipped and the second added.
            for (const auto& drink : day.drinks) ++unmatched[key(drink)];
            qint64 fileRest = 0;
            int untimed = 0;
            bool changed = false;
            for (const auto& drink : incoming) {
                if (drink.time.isEmpty()) {
                    // Rows without a time are not listed as drinks; their amounts are summed and
                    // compared with the day's remainder.
                    fileRest += drink.ml;
                    ++untimed;
                    continue;
                }
                int& left = unmatched[key(drink)];
                if (left > 0) {
                    --left;
                    ++result.skipped;
                } else {
                    day.drinks.append(drink);
                    ++result.added;
                    changed = true;
                }
            }
            // The day's total without drinks is raised to the file's, never lowered.
            if (fileRest > rest) {
                // Untimed rows count as a group: with a remainder of 300, rows of 200 and 250
                // raise it to 450 and both count as added; with 450 already there, both are
                // skipped.
                rest = fileRest;
                result.added += untimed;
                changed = true;
            } else {
                result.skipped += untimed;
            }
            if (!changed) continue;
            if (date != today) sortByTime(day.drinks);
            // From here rest grows into the full total, the remainder plus old and new drinks.
            for (const auto& drink : day.drinks) rest += drink.ml;
            day.totalMl = clampDay(rest);
            write(day);
        }
    });
    return result;
}

}  // namespace tidelo
