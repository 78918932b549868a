/*
 * Computes and changes what was drunk on a given day, whose record is spread over several
 * preference keys: a JSON month object of totals, a history integer, a JSON drink list, or the
 * separate keys of the stored today. Single-day work goes through read and write, and the many-day
 * queries through collect, which merges the same records in one pass. An edit runs in one batch:
 * roll today over, read the day, alter its drinks, derive the total again, write, then load
 * today's state. The part of a total that no drink explains is measured before the drinks change,
 * so it survives the edit.
 */
#include "state/intake_days.h"

#include <QHash>
#include <algorithm>
#include <limits>
#include <map>
#include <optional>

#include "models/drink_contract.h"
#include "models/json_fields.h"
#include "platform/clock.h"
#include "state/drink_outbox.h"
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

// Called inside the edit step, before anything of the day is written. The message counts from one,
// so index 0 is reported as the first drink.
void checkIndex(const QList<DrinkLog>& drinks, int index) {
    if (index < 0 || index >= drinks.size())
        throw UserFacingError(QStringLiteral("这一天没有第 %1 条饮水记录").arg(index + 1));
}

}  // namespace

// ---- stored forms -------------------------------------------------------------------------------

namespace intake_records {

// "2026-03-05" collects 2026, 3 and 5 in parts. Signs, spaces and digits outside 0–9 give an
// invalid date, so a caller needs no check but isValid.
QDate parseDate(QStringView text) {
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-') return {};
    int parts[3] = {0, 0, 0};
    int part = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i == 4 || i == 7) {
            ++part;
        } else if (text[i] >= u'0' && text[i] <= u'9') {
            parts[part] = parts[part] * 10 + (text[i].unicode() - u'0');
        } else {
            return {};
        }
    }
    // QDate itself refuses impossible dates, so "2026-02-30" has the right form and still comes
    // back invalid.
    return QDate(parts[0], parts[1], parts[2]);
}

// Takes 64 bits so that a sum of many drinks is limited before it is narrowed to int: 12000
// becomes 9999, and -50 becomes 0.
int clampDay(qint64 ml) {
    return static_cast<int>(std::clamp<qint64>(ml, 0, IntakeStore::kMaxDayMl));
}

// Refuses instead of cutting bits off: 3000000000 throws, while 12000 passes here and is left for
// clampDay to limit.
int storedInt(qint64 value, const QString& key) {
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw FormatError(QStringLiteral("已保存的“%1”超出范围：%2").arg(key).arg(value));
    return static_cast<int>(value);
}

namespace {

// Reads a stored drink list in the plain form the app writes (a list of flat objects whose values
// are text without escapes, integers or null) straight from the stored text, as DrinkLog::fromMap
// would read each element: building the JSON document first was most of the cost of reading years
// of days. Anything else gives nothing, and the JSON reader then reads it or says what is wrong.
std::optional<QList<DrinkLog>> readPlainDrinkList(QStringView s) {
    // The one cursor that all the helpers below move. A helper that fails may leave it anywhere,
    // which does no harm because the reader then gives up as a whole and the JSON reader starts
    // again from the beginning.
    qsizetype i = 0;
    const auto space = [&] {
        while (i < s.size() && (s[i] == u' ' || s[i] == u'\n' || s[i] == u'\r' || s[i] == u'\t')) ++i;
    };
    // Skips white space even when the character is not there, but moves past the character itself
    // only on a match, so it can be used to try one alternative after another.
    const auto eat = [&](char16_t c) {
        space();
        if (i < s.size() && s[i] == c) return ++i, true;
        return false;
    };
    // Gives a view into the stored text, without the quotes and without a copy; it stays valid
    // only as long as that text does.
    const auto text = [&]() -> std::optional<QStringView> {
        space();
        if (i >= s.size() || s[i] != u'"') return std::nullopt;
        const qsizetype start = ++i;
        for (; i < s.size(); ++i) {
            const char16_t c = s[i].unicode();
            // The length is taken before the cursor steps past the closing quote: for "ml" with
            // its opening quote at 0, start is 1, the closing quote is at 3, the length is 2 and
            // the cursor ends at 4.
            if (c == u'"') return s.sliced(start, i++ - start);
            // An escape would have to be decoded, and raw control characters are not allowed in
            // JSON text. A low surrogate met here has no high one before it, so the text is
            // broken.
            if (c == u'\\' || c < 0x20 || QChar::isLowSurrogate(c)) return std::nullopt;
            if (QChar::isHighSurrogate(c)) {
                if (i + 1 >= s.size() || !QChar::isLowSurrogate(s[i + 1].unicode())) return std::nullopt;
                // Steps over the second half of the pair, which the check above would otherwise
                // take for a stray low surrogate.
                ++i;
            }
        }
        return std::nullopt;
    };
    // Does not skip leading space itself; the caller has done so.
    const auto integer = [&]() -> std::optional<qint64> {
        const qsizetype start = i;
        if (i < s.size() && s[i] == u'-') ++i;
        const qsizetype digits = i;
        qint64 value = 0;
        for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
            // Checked before multiplying, so that value * 10 + 9 still fits. A few values just
            // below the limit are turned away too, and simply take the JSON path.
            if (value > (std::numeric_limits<qint64>::max() - 9) / 10) return std::nullopt;
            value = value * 10 + (s[i].unicode() - u'0');
        }
        // A lone "-" has no digits, and JSON allows no leading zero: "0" is read, "07" is not. The
        // digit is looked at only once there is known to be one.
        if (i == digits || (s[digits] == u'0' && i - digits > 1)) return std::nullopt;
        // "250.0" and "2e3" would otherwise be read as 250 and 2, with the rest left over; how to
        // treat them is for the JSON reader to decide.
        if (i < s.size() && (s[i] == u'.' || s[i] == u'e' || s[i] == u'E')) return std::nullopt;
        return s[start] == u'-' ? -value : value;
    };

    QList<DrinkLog> out;
    QString lastTime, lastIcon, lastDescription;
    if (!eat(u'[')) return std::nullopt;
    // An empty list is settled here because the loop needs at least one object. A trailing comma
    // fails as well, since another "{" must follow it.
    if (!eat(u']')) {
        do {
            if (!eat(u'{')) return std::nullopt;
            DrinkLog drink;
            if (!eat(u'}')) {
                do {
                    const auto key = text();
                    if (!key || !eat(u':')) return std::nullopt;
                    // An unknown key leaves field null and ml false: its value must still be
                    // readable, but is then dropped. When a key is repeated, the later value wins.
                    QString* field = *key == u"time"          ? &drink.time
                                     : *key == u"icon"        ? &drink.icon
                                     : *key == u"description" ? &drink.description
                                                              : nullptr;
                    const bool ml = *key == u"ml";
                    space();
                    if (i < s.size() && s[i] == u'"') {
                        const auto value = text();
                        // Text where ml should be a number is not judged here; the JSON reader
                        // does that.
                        if (!value || ml) return std::nullopt;
                        if (field) {
                            // Drinks mostly repeat their icon and description: share the text.
                            QString& last = field == &drink.time   ? lastTime
                                            : field == &drink.icon ? lastIcon
                                                                   : lastDescription;
                            if (*value != last) last = value->toString();
                            *field = last;
                        }
                    } else if (s.sliced(i).startsWith(u"null")) {  // a null field stands for an absent one
                        // Longer words such as "nullx" fail at the next step, where a comma or a
                        // closing brace has to follow.
                        i += 4;
                        // The defaults come from a fresh DrinkLog, so this reader does not repeat
                        // them, and a null after an earlier value of the same key resets the
                        // field.
                        const DrinkLog absent;
                        if (field == &drink.time) drink.time = absent.time;
                        if (field == &drink.icon) drink.icon = absent.icon;
                        if (field == &drink.description) drink.description = absent.description;
                        if (ml) drink.ml = absent.ml;
                    } else {
                        const auto value = integer();
                        // Also ends the attempt for true, false and nested values, none of which
                        // start as an integer.
                        if (!value || field) return std::nullopt;
                        if (ml) {
                            if (*value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
                                return std::nullopt;
                            drink.ml = int(*value);
                        }
                    }
                } while (eat(u','));
                if (!eat(u'}')) return std::nullopt;
            }
            out.append(std::move(drink));
        } while (eat(u','));
        if (!eat(u']')) return std::nullopt;
    }
    space();
    // Anything but white space after the closing bracket means the text as a whole was not a plain
    // list.
    if (i != s.size()) return std::nullopt;
    return out;
}

// The quick reader either reads the whole text or yields nothing, so no half-read list is ever
// mixed with the JSON result. An empty list is a result too and does not lead to a second reading.
QList<DrinkLog> parseLogs(const QString& stored, const QString& key) {
    if (auto plain = readPlainDrinkList(stored)) return *std::move(plain);
    QList<DrinkLog> logs;
    const ordered_json array = parse(stored, key);
    expectArray(array, "today_logs");
    logs.reserve(qsizetype(array.size()));
    for (const auto& element : array) logs.append(DrinkLog::fromMap(element));
    return logs;
}
}  // namespace

// A missing key means a day without known drinks and is no error; text that is there but cannot be
// read is not passed off as an empty list.
QList<DrinkLog> readLogs(const PreferenceStore& prefs, const QString& key) {
    const auto stored = prefs.getString(key);
    return stored ? parseLogs(*stored, key) : QList<DrinkLog>{};
}

QString logsJson(const QList<DrinkLog>& logs) {
    // Started as an array on purpose: a default JSON value would dump an empty list as "null"
    // instead of "[]".
    ordered_json array = ordered_json::array();
    for (const auto& log : logs) array.push_back(log.toMap());
    return QString::fromStdString(array.dump());
}

QMap<int, int> readMonth(const PreferenceStore& prefs, int year, int month) {
    const QString key = IntakeStore::monthKey(year, month);
    const auto stored = prefs.getString(key);
    return stored ? parseMonth(*stored, key) : QMap<int, int>{};
}

// {"5":1800,"12":2100} gives 5 → 1800 and 12 → 2100. One bad entry refuses the whole month:
// skipping it would lose that day for good when writeMonth next replaces the object. Day numbers
// are not checked against the length of the month, and totals are not clamped; callers see to
// that.
QMap<int, int> parseMonth(const QString& stored, const QString& key) {
    QMap<int, int> days;
    const ordered_json object = parse(stored, key);
    expectObject(object, "monthly_hits");
    for (const auto& [dayText, value] : object.items()) {
        bool ok = false;
        const int day = QString::fromStdString(dayText).toInt(&ok, 10);
        if (!ok)
            throw FormatError(
                QStringLiteral("已保存的“%1”中的日期“%2”不是数字").arg(key, QString::fromStdString(dayText)));
        // Checked before the conversion because get would quietly turn 1.5 into 1.
        if (!value.is_number_integer())
            throw FormatError(QStringLiteral("已保存的“%1”中第 %2 天的饮水量不是整数").arg(key).arg(day));
        days.insert(day, storedInt(value.get<qint64>(), key));
    }
    return days;
}

// Replaces the whole object, so `days` must hold the complete month, not just the changed day. The
// map keeps the days in numeric order, 5 before 12, and an empty month is stored as "{}".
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

// A total of 2000 with drinks of 300 and 250 leaves 1450. When the drinks exceed the total, as
// they can once it has been clamped, the result is 0 and not negative.
int IntakeDays::Day::unitemizedMl() const {
    qint64 known = 0;
    for (const auto& drink : drinks) known += drink.ml;
    return static_cast<int>(std::max<qint64>(0, totalMl - known));
}

IntakeDays::IntakeDays(PreferenceStore& prefs, Clock& clock)
    : prefs_(prefs), clock_(clock), today_(prefs, clock) {}

// Opens no batch of its own although it reads several keys; its callers provide one, so that the
// parts belong to the same state.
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
    // With 1500 in the month object and 1800 here, the day counts 1800. A missing entry or record
    // counts as 0 and so never wins over a real total.
    const int history = storedInt(prefs_.getInt(key).value_or(0), key);
    // The month object and the history record say the same unless the backend raised one.
    out.totalMl = clampDay(std::max(month.value(date.day(), 0), history));
    out.drinks = readLogs(prefs_, dayLogsKey(date));
    return out;
}

// Must run in the caller's batch: the month entry and the day's other keys have to change
// together, or read would take the higher of an old and a new total.
void IntakeDays::write(const Day& day) {
    const int total = clampDay(day.totalMl);
    const QDate& date = day.date;
    // The month is read in full first because writeMonth replaces the object with what it is
    // given.
    QMap<int, int> month = readMonth(prefs_, date.year(), date.month());
    if (total > 0) {
        month.insert(date.day(), total);
    } else {
        month.remove(date.day());
    }
    writeMonth(prefs_, date.year(), date.month(), month);
    if (prefs_.getString(IntakeStore::kTodayDate) == IntakeStore::formatDate(date)) {
        // The stored today has its month entry from above and its own two keys; its history record
        // and drinks key are left alone here.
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
    // Judged apart from the total: a day known by its total alone keeps its history record while
    // its drinks key goes.
    if (day.drinks.isEmpty()) {
        prefs_.remove(dayLogsKey(date));
    } else {
        prefs_.setString(dayLogsKey(date), logsJson(day.drinks));
    }
}

IntakeDays::Day IntakeDays::day(const QDate& date) const {
    Day out;
    // The batch holds the reads of the month, history and drinks keys together, so a change made
    // meanwhile cannot fall between them.
    prefs_.batch([&] { out = read(date); });
    return out;
}

namespace {

// A stored record of the kind its key says, or the same refusal the typed getters give.
const QVariant& expectType(const PreferenceStore::Entry& entry, PreferenceStore::Type type) {
    // Entries from a range query arrive with whatever type was stored, and QVariant would convert
    // silently, making 0 of unreadable text, so the type is checked first.
    if (entry.type != type)
        throw StoreError(QStringLiteral("已保存的设置“%1”应为%2，实际是%3")
                             .arg(entry.key, PreferenceStore::typeLabel(type), PreferenceStore::typeLabel(entry.type)));
    return entry.value;
}

// The month a "monthly_hits_{year}_{month}" key names; nothing for a key of another form.
std::optional<std::pair<int, int>> monthOfKey(const QString& key) {
    // "monthly_hits_2026_10" leaves "2026" and "10". value() gives empty text for a part that is
    // not there, which then fails as a number. A month such as 13 passes, but no valid date comes
    // of it and addMonth drops its days.
    const QStringList parts = key.mid(IntakeStore::kMonthPrefix.size()).split(u'_');
    bool yearOk = false, monthOk = false;
    const int year = parts.value(0).toInt(&yearOk);
    const int month = parts.value(1).toInt(&monthOk);
    if (parts.size() != 2 || !yearOk || !monthOk) return std::nullopt;
    return std::pair{year, month};
}

}  // namespace

// The order of the steps matters: month totals first, then history records that may raise them,
// then the clamp, then drinks, and last the stored today, which overrides what the others said of
// that day. Callers wrap it in a batch.
std::map<QDate, IntakeDays::Day> IntakeDays::collect(const QDate& first, const QDate& last, bool withDrinks) const {
    using Type = PreferenceStore::Type;
    const auto inside = [&](const QDate& d) {
        return d.isValid() && (!first.isValid() || d >= first) && (!last.isValid() || d <= last);
    };
    // A date-keyed kind of record over the period: dates sort as text, so one range query.
    const auto datedRange = [&](const QString& prefix) {
        // "~" sorts after the digits and "-", so an open end still takes in every dated key of the
        // prefix. With bounds, the keys of the first and last dates themselves are the limits.
        return prefs_.range(first.isValid() ? prefix + IntakeStore::formatDate(first) : prefix,
                            last.isValid() ? prefix + IntakeStore::formatDate(last) : prefix + u'~');
    };
    const auto datePart = [](const QString& key, const QString& prefix) {
        return parseDate(QStringView(key).sliced(prefix.size()));
    };

    std::map<QDate, Day> days;
    // Creates the day at its first record of any kind, so a day with only a history record or only
    // drinks is found too.
    const auto dayAt = [&](const QDate& d) -> Day& {
        Day& day = days[d];
        day.date = d;
        return day;
    };
    // The month objects: each one the period touches, read and parsed once. Month keys do not
    // sort by date ("..._2026_10" before "..._2026_9"), so a bounded period names its months.
    const auto addMonth = [&](int year, int month, const QMap<int, int>& hits) {
        // An entry for day 31 in a month of 30 makes an invalid date, which inside() drops along
        // with days beyond the period.
        for (auto it = hits.cbegin(); it != hits.cend(); ++it) {
            const QDate d(year, month, it.key());
            if (inside(d)) dayAt(d).totalMl = it.value();
        }
    };
    if (first.isValid() && last.isValid()) {
        // Steps from the first of the month, since adding months to a later day can skip one: from
        // 31 January the steps are 28 February and 28 March, and a period ending on 5 March would
        // lose March.
        for (QDate m(first.year(), first.month(), 1); m <= last; m = m.addMonths(1))
            addMonth(m.year(), m.month(), readMonth(prefs_, m.year(), m.month()));
    } else {
        // With one side open the months cannot be named, so every stored month object is read.
        // Their text order does not matter, as the map sorts by date.
        for (const auto& entry : prefs_.range(IntakeStore::kMonthPrefix, IntakeStore::kMonthPrefix + u'~')) {
            const auto month = monthOfKey(entry.key);
            if (!month) continue;
            addMonth(month->first, month->second,
                     parseMonth(expectType(entry, Type::Text).toString(), entry.key));
        }
    }
    // The history records; the month object and the record say the same unless the backend
    // raised one, and the higher stands.
    for (const auto& entry : datedRange(IntakeStore::kHistoryPrefix)) {
        const QDate d = datePart(entry.key, IntakeStore::kHistoryPrefix);
        if (!inside(d)) continue;
        const int history = storedInt(expectType(entry, Type::Integer).toLongLong(), entry.key);
        Day& day = dayAt(d);
        day.totalMl = std::max(day.totalMl, history);
    }
    for (auto& [date, day] : days) day.totalMl = clampDay(day.totalMl);
    if (withDrinks) {
        for (const auto& entry : datedRange(kDayLogsPrefix)) {
            const QDate d = datePart(entry.key, kDayLogsPrefix);
            if (inside(d)) dayAt(d).drinks = parseLogs(expectType(entry, Type::Text).toString(), entry.key);
        }
    }
    // The stored "today" is the day its keys name, even when that day has not been rolled over
    // yet: its keys stand for the whole day.
    const QDate stored = parseDate(prefs_.getString(IntakeStore::kTodayDate).value_or(QString()));
    // Without a stored today the date is invalid and this is skipped. Otherwise both fields are
    // assigned, not merged, so older records of the same day do not add to it.
    if (inside(stored)) {
        Day& day = dayAt(stored);
        day.totalMl =
            clampDay(storedInt(prefs_.getInt(IntakeStore::kTodayMl).value_or(0), IntakeStore::kTodayMl));
        day.drinks = withDrinks ? readLogs(prefs_, IntakeStore::kTodayLogs) : QList<DrinkLog>{};
    }
    // Removes days that were touched but hold nothing, such as a month entry of 0, after the last
    // step that could still fill them.
    std::erase_if(days, [](const auto& item) { return item.second.totalMl <= 0 && item.second.drinks.isEmpty(); });
    return days;
}

QList<IntakeDays::Day> IntakeDays::all() const {
    QList<Day> out;
    prefs_.batch([&] {
        const std::map<QDate, Day> days = collect({}, {}, true);
        out.reserve(qsizetype(days.size()));
        for (const auto& [date, day] : days) out.append(day);
    });
    return out;
}

QMap<QDate, int> IntakeDays::totals(const QDate& first, const QDate& last) const {
    QMap<QDate, int> out;
    // An invalid bound would mean an open side to collect; here it gives an empty result instead
    // of every day.
    if (!first.isValid() || !last.isValid() || first > last) return out;
    prefs_.batch([&] {
        for (const auto& [date, day] : collect(first, last, false))
            if (day.totalMl > 0) out.insert(date, day.totalMl);
    });
    return out;
}

// The frame shared by the three edits. `edit` gets the drinks and whether the day is today, and
// may throw to abandon the batch before the day is written. With a total of 2000 and drinks of 300
// and 250, 1450 is unexplained; removing the 250 gives 1450 + 300 = 1750.
template <typename F>
IntakeSnapshot IntakeDays::change(const QDate& date, int goalMl, F&& edit) {
    const QDate today = clock_.today();
    if (!date.isValid() || date > today)
        throw UserFacingError(QStringLiteral("不能修改未来的日期：%1")
                                  .arg(date.isValid() ? IntakeStore::formatDate(date) : QString()));
    // The limit itself is still allowed: on 31 March the earliest day is 1 March.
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
        // The unexplained part must be taken before this call, since afterwards the list no longer
        // matches the stored total.
        edit(day.drinks, date == today);
        for (const auto& drink : day.drinks) total += drink.ml;
        day.totalMl = clampDay(total);
        write(day);
        // Loaded again after the write, so the state returned includes this edit, even when it was
        // made to an earlier day.
        out = today_.load(goalMl);
    });
    return out;
}

IntakeSnapshot IntakeDays::addDrink(const QDate& date, const DrinkLog& drink, int goalMl) {
    // Checked before the batch opens, so a refused drink touches neither the day nor the outbox.
    if (const auto why = drinkcontract::drinkError(drink.ml, drink.icon, drink.description))
        throw UserFacingError(*why);
    IntakeSnapshot out;
    // The drink and its way to the backend land together, at the time it was drunk.
    prefs_.batch([&] {
        // change runs its own batch inside this one; the outer batch ties the outbox entry to it.
        // Today's drinks stay in recording order, so sorting applies to earlier days alone.
        out = change(date, goalMl, [&](QList<DrinkLog>& drinks, bool isToday) {
            drinks.append(drink);
            if (!isToday) sortByTime(drinks);
        });
        DrinkOutbox(prefs_).add(drink.ml, drink.icon, drink.description,
                                QDateTime(date, QTime::fromString(drink.time, QStringLiteral("HH:mm")),
                                          clock_.timeZone()));
    });
    return out;
}

// The position may change: with drinks at 08:00, 12:00 and 18:00 on an earlier day, giving index 0
// the time 20:00 moves it to index 2, so indexes held from before the call are stale. Unlike
// addDrink, this adds no outbox entry itself.
IntakeSnapshot IntakeDays::replaceDrink(const QDate& date, int index, const DrinkLog& drink, int goalMl) {
    return change(date, goalMl, [&](QList<DrinkLog>& drinks, bool isToday) {
        checkIndex(drinks, index);
        drinks[index] = drink;
        if (!isToday) sortByTime(drinks);
    });
}

IntakeSnapshot IntakeDays::removeDrink(const QDate& date, int index, int goalMl) {
    return change(date, goalMl, [&](QList<DrinkLog>& drinks, bool) {
        checkIndex(drinks, index);
        // Needs no sorting, as the remaining drinks keep their order; those after the removed one
        // move down by one index.
        drinks.removeAt(index);
    });
}

// All dates are checked before the batch, so one future date refuses the whole import.
// kEditableDays does not apply: older days may be filled in.
IntakeDays::MergeResult IntakeDays::merge(const QList<std::pair<QDate, DrinkLog>>& drinks, int goalMl) {
    const QDate today = clock_.today();
    // Grouped so that a day is read once and written at most once, however its drinks are
    // scattered through the input.
    std::map<QDate, QList<DrinkLog>> byDay;
    for (const auto& [date, drink] : drinks) {
        if (!date.isValid() || date > today)
            throw UserFacingError(
                QStringLiteral("不能导入未来的日期：%1").arg(IntakeStore::formatDate(date)));
        byDay[date].append(drink);
    }
    // The separator keeps neighbouring fields from running together into the same key. The icon is
    // left out, so drinks that differ in nothing else count as the same.
    const auto key = [](const DrinkLog& d) {
        return d.time + QChar(0x1f) + QString::number(d.ml) + QChar(0x1f) + d.description;
    };
    MergeResult result;
    prefs_.batch([&] {
        today_.load(goalMl);
        for (const auto& [date, incoming] : byDay) {
            Day day = read(date);
            // Taken before drinks are appended, so a new timed drink raises the total in full
            // instead of using up the unexplained part.
            qint64 rest = day.unitemizedMl();
            QHash<QString, int> unmatched;
            for (const auto& drink : day.drinks) ++unmatched[key(drink)];
            qint64 fileRest = 0;
            int untimed = 0;
            bool changed = false;
            for (const auto& drink : incoming) {
                if (drink.time.isEmpty()) {
                    fileRest += drink.ml;
                    ++untimed;
                    continue;
                }
                // An unknown key starts at 0 and so means a new drink. With one such drink stored
                // and two in the file, the first uses up the count and is skipped, and the second
                // is added.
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
                // Replaces the stored remainder instead of adding to it: with 1450 stored and 1800
                // in the file it becomes 1800, and with 1000 in the file it stays 1450. Untimed
                // entries are summed first and counted as added or skipped together.
                rest = fileRest;
                result.added += untimed;
                changed = true;
            } else {
                result.skipped += untimed;
            }
            // A day with nothing new is not written at all, so its stored records stay exactly as
            // they are.
            if (!changed) continue;
            if (date != today) sortByTime(day.drinks);
            for (const auto& drink : day.drinks) rest += drink.ml;
            day.totalMl = clampDay(rest);
            write(day);
        }
    });
    return result;
}

}  // namespace tidelo
