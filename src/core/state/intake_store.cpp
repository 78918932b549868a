#include "state/intake_store.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "models/drink_contract.h"
#include "models/json_fields.h"
#include "platform/clock.h"
#include "state/drink_outbox.h"
#include "state/intake_days.h"
#include "storage/preference_store.h"
#include "utils/errors.h"

namespace tidelo {

using namespace jsonfield;

const QString IntakeStore::kTodayDate = QStringLiteral("today_date");
const QString IntakeStore::kTodayMl = QStringLiteral("today_ml");
const QString IntakeStore::kTodayLogs = QStringLiteral("today_logs");
const QString IntakeStore::kHistoryPrefix = QStringLiteral("history_");
const QString IntakeStore::kMonthPrefix = QStringLiteral("monthly_hits_");

using intake_records::clampDay;
using intake_records::storedInt;

QString IntakeStore::monthKey(int year, int month) {
    return kMonthPrefix + QStringLiteral("%1_%2").arg(year).arg(month);
}

QString IntakeStore::formatDate(const QDate& date) {
    // Four digits for the year too: an imported drink of the year 226 must be written as a date
    // the import reads back. By hand for every such year: QString::arg costs microseconds, and
    // reading or exporting the history formats a date per stored day.
    if (const int year = date.year(); date.isValid() && year >= 1 && year <= 9999) {
        const int digits[] = {year / 1000, year / 100 % 10, year / 10 % 10, year % 10, -1,
                              date.month() / 10, date.month() % 10, -1, date.day() / 10, date.day() % 10};
        QString out(10, Qt::Uninitialized);
        for (int i = 0; i < 10; ++i) out[i] = digits[i] < 0 ? QChar(u'-') : QChar(char16_t(u'0' + digits[i]));
        return out;
    }
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString IntakeStore::historyKey(const QDate& date) {
    return kHistoryPrefix + formatDate(date);
}

IntakeStore::IntakeStore(PreferenceStore& prefs, Clock& clock) : prefs_(prefs), clock_(clock) {}

IntakeStore::Today IntakeStore::readToday() const {
    Today day;
    day.date = prefs_.getString(kTodayDate).value_or(QString());
    day.ml = clampDay(storedInt(prefs_.getInt(kTodayMl).value_or(0), kTodayMl));
    day.logs = intake_records::readLogs(prefs_, kTodayLogs);
    return day;
}

IntakeStore::Today IntakeStore::rollOver(const QString& today) {
    Today day = readToday();
    if (day.date == today) return day;
    if (!day.date.isEmpty() && day.ml > 0) {
        archiveDay(day.date, day.ml);
        // The day's drinks go with it, so the day view can still show and change them.
        if (!day.logs.isEmpty())
            prefs_.setString(IntakeDays::dayLogsKey(day.date), intake_records::logsJson(day.logs));
    }
    day = Today{today, 0, {}};
    // A day already archived comes back when the clock returns to it (a time zone crossed
    // westwards after midnight, or a process in another zone rolled the store on first): its
    // drinks are today's again, rather than a fresh start that the day's next archive overwrites.
    if (const QString logsKey = IntakeDays::dayLogsKey(today); prefs_.contains(logsKey)) {
        day.logs = intake_records::readLogs(prefs_, logsKey);
        qint64 logged = 0;
        for (const DrinkLog& log : day.logs) logged += log.ml;
        const QString historyKey = kHistoryPrefix + today;
        day.ml = clampDay(storedInt(prefs_.getInt(historyKey).value_or(logged), historyKey));
        prefs_.remove(logsKey);
    }
    writeToday(day);
    return day;
}

void IntakeStore::writeToday(const Today& day) {
    prefs_.setString(kTodayDate, day.date);
    prefs_.setInt(kTodayMl, day.ml);
    prefs_.setString(kTodayLogs, intake_records::logsJson(day.logs));
}

QMap<int, int> IntakeStore::readMonth(int year, int month) const {
    return intake_records::readMonth(prefs_, year, month);
}

void IntakeStore::writeMonth(int year, int month, const QMap<int, int>& days) {
    intake_records::writeMonth(prefs_, year, month, days);
}

void IntakeStore::archiveDay(const QString& date, int ml) {
    const QStringList parts = date.split(u'-');
    if (parts.size() != 3) return;
    int numbers[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        numbers[i] = parts[i].toInt(&ok, 10);
        if (!ok) throw FormatError(QStringLiteral("无法归档日期“%1”：不是有效日期").arg(date));
    }
    const auto [year, month, day] = numbers;
    // The month object of the archived day keeps its other days.
    QMap<int, int> days = readMonth(year, month);
    days.insert(day, ml);
    writeMonth(year, month, days);
    prefs_.setInt(kHistoryPrefix + date, ml);
}

namespace {

// The day a history key names ("history_2026-03-05", as stored), or an invalid date for a key of
// another form.
QDate dateOfHistoryKey(QByteArrayView key) {
    const qsizetype prefix = IntakeStore::kHistoryPrefix.size();
    if (key.size() != prefix + 10) return {};
    char16_t text[10];
    for (int i = 0; i < 10; ++i) text[i] = char16_t(static_cast<unsigned char>(key[prefix + i]));
    return intake_records::parseDate(QStringView(text, 10));
}

}  // namespace

int IntakeStore::streak(const Today& day, const QMap<int, int>& month, int goalMl) const {
    const QDate today = clock_.today();
    // Today counts once its goal is met; an unfinished today does not break the streak.
    const QDate start = day.ml < goalMl ? today.addDays(-1) : today;
    const QDate earliest = start.addDays(-(kMaxStreakDays - 1));

    // One range read of the day histories instead of a look-up per day, kept by day (from the
    // earliest) so the walk below does no date formatting. The stored date form has a four-digit
    // year here, so the keys sort like the dates they name.
    const qint64 first = earliest.toJulianDay();
    std::vector<std::optional<qint64>> history(kMaxStreakDays);
    prefs_.scanRange(
        historyKey(earliest), historyKey(start),
        [&](QByteArrayView key, PreferenceStore::Type type, qint64 value) {
            if (type != PreferenceStore::Type::Integer)
                throw StoreError(QStringLiteral("已保存的“%1”应为整数，实际是%2")
                                     .arg(QString::fromUtf8(key), PreferenceStore::typeLabel(type)));
            const QDate date = dateOfHistoryKey(key);
            if (!date.isValid()) return;
            const qint64 at = date.toJulianDay() - first;
            if (at >= 0 && at < kMaxStreakDays && !history[at]) history[at] = value;
        });

    // The current month's object overrides the archived history.
    const qint64 monthStart = QDate(today.year(), today.month(), 1).toJulianDay();
    const qint64 monthEnd = monthStart + today.daysInMonth() - 1;
    int streak = 0;
    for (qint64 date = start.toJulianDay(); streak < kMaxStreakDays; --date) {
        int ml = 0;
        if (date >= monthStart && date <= monthEnd && month.contains(int(date - monthStart) + 1)) {
            ml = month.value(int(date - monthStart) + 1);
        } else if (date >= first && history[date - first]) {
            // The key is only spelled out for the message about a value out of range.
            const qint64 stored = *history[date - first];
            ml = stored >= std::numeric_limits<int>::min() && stored <= std::numeric_limits<int>::max()
                     ? int(stored)
                     : storedInt(stored, historyKey(QDate::fromJulianDay(date)));
        }
        if (ml < goalMl) break;
        ++streak;
    }
    if (day.ml >= goalMl && streak == 0) streak = 1;
    return streak;
}

IntakeSnapshot IntakeStore::snapshot(const Today& day, int goalMl) const {
    const QDate today = clock_.today();
    IntakeSnapshot out;
    out.date = day.date;
    out.todayMl = day.ml;
    out.logs = day.logs;
    out.monthlyHits = readMonth(today.year(), today.month());
    if (day.ml > 0) out.monthlyHits.insert(today.day(), day.ml);
    out.streakDays = streak(day, out.monthlyHits, goalMl);
    return out;
}

IntakeSnapshot IntakeStore::load(int goalMl) {
    const QString today = formatDate(clock_.today());
    IntakeSnapshot out;
    // The finished day's archive and the fresh day's three keys land together or not at all;
    // reading inside the transaction means a drink another process adds meanwhile is not lost.
    prefs_.batch([&] { out = snapshot(rollOver(today), goalMl); });
    return out;
}

IntakeSnapshot IntakeStore::addDrink(int ml, const QString& description, const QString& icon,
                                     const QDateTime& now, int goalMl) {
    if (const auto why = drinkcontract::drinkError(ml, icon, description)) throw UserFacingError(*why);
    const QString today = formatDate(now.date());
    IntakeSnapshot out;
    prefs_.batch([&] {
        Today day = rollOver(today);
        day.ml = clampDay(qint64(day.ml) + ml);
        day.logs.append(DrinkLog{now.toString(QStringLiteral("HH:mm")), icon, description, ml});
        writeToday(day);
        QMap<int, int> month = readMonth(now.date().year(), now.date().month());
        month.insert(now.date().day(), day.ml);
        writeMonth(now.date().year(), now.date().month(), month);
        // On its way to the backend in the same transaction: recorded means it will be sent.
        DrinkOutbox(prefs_).add(ml, icon, description, now);
        out = snapshot(day, goalMl);
    });
    return out;
}

void IntakeStore::forgetTodayInMonth() {
    const QDate today = clock_.today();
    QMap<int, int> month = readMonth(today.year(), today.month());
    if (month.remove(today.day()) > 0) writeMonth(today.year(), today.month(), month);
}

IntakeSnapshot IntakeStore::resetToday(int goalMl) {
    const QString today = formatDate(clock_.today());
    IntakeSnapshot out;
    prefs_.batch([&] {
        rollOver(today);
        const Today day{today, 0, {}};
        writeToday(day);
        forgetTodayInMonth();
        out = snapshot(day, goalMl);
    });
    return out;
}

void IntakeStore::clearToday() {
    prefs_.batch([&] {
        rollOver(formatDate(clock_.today()));
        prefs_.remove(kTodayMl);
        prefs_.remove(kTodayLogs);
        prefs_.remove(kTodayDate);
        forgetTodayInMonth();
    });
}

void IntakeStore::raiseMonth(const QDate& month, const QHash<int, int>& remote) {
    prefs_.batch([&] {
        QMap<int, int> days = readMonth(month.year(), month.month());
        QList<int> remoteDays = remote.keys();
        std::sort(remoteDays.begin(), remoteDays.end());
        for (int day : remoteDays) days[day] = std::max(days.value(day, 0), remote.value(day));
        writeMonth(month.year(), month.month(), days);
        for (int day : remoteDays) {
            const QDate date(month.year(), month.month(), day);
            if (!date.isValid()) continue;
            const QString key = historyKey(date);
            if (remote.value(day) > prefs_.getInt(key).value_or(0)) prefs_.setInt(key, remote.value(day));
        }
    });
}

}  // namespace tidelo
