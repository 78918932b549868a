#pragma once

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <map>
#include <utility>

#include "models/drink_log.h"
#include "state/intake_store.h"

namespace tidelo {

class Clock;
class PreferenceStore;

// The intake of every day, earlier ones included, as the store holds it: the day totals in the
// month objects and history records, today's keys, and the drinks of finished days (kept per day
// since the day view can change them; days finished before that have their total only).
// Changes follow IntakeStore's rule: read the stored values and write the result in one write
// transaction, and take today's state (the rollover, the streak) from IntakeStore itself.
class IntakeDays {
public:
    // How far back a day's drinks may still be added, changed or removed.
    static constexpr int kEditableDays = 30;

    // The drinks of one finished day: a JSON array in the form of "today_logs".
    static QString dayLogsKey(const QDate& date);
    static QString dayLogsKey(const QString& storedDate);  // "2026-03-05"

    struct Day {
        QDate date;
        int totalMl = 0;
        QList<DrinkLog> drinks;  // by time for earlier days; in recording order for today
        // The part of the total no known drink accounts for (a day archived with its total only,
        // or raised by the backend's month).
        int unitemizedMl() const;
        bool operator==(const Day&) const = default;
    };

    IntakeDays(PreferenceStore& prefs, Clock& clock);

    // Every day holding a total or a drink, oldest first. Each stored record is read once (one
    // query per kind of record), however many years the store holds.
    QList<Day> all() const;
    Day day(const QDate& date) const;
    // The total of every day from `first` to `last` (both included) that has one, without the
    // drinks: the months the period touches, its history records and today's keys.
    QMap<QDate, int> totals(const QDate& first, const QDate& last) const;

    // Changes to the drinks of today or an earlier day within kEditableDays: the day's total moves
    // by the drink's ml (kept within 0–9999), and its month entry, its history record and the
    // streak follow; a day left with nothing loses its month entry and history record. One
    // transaction each; returns today's state afterwards. Throws UserFacingError for a day out of
    // range or a drink that is not there, and then writes nothing.
    IntakeSnapshot addDrink(const QDate& date, const DrinkLog& drink, int goalMl);
    IntakeSnapshot replaceDrink(const QDate& date, int index, const DrinkLog& drink, int goalMl);
    IntakeSnapshot removeDrink(const QDate& date, int index, int goalMl);

    // Brings drinks from elsewhere (an exported file) into the store, all in one transaction.
    // A drink already stored under the same date, time, ml and description is not added again
    // (counted with multiplicity, so two equal drinks in a file stay two). A drink without time
    // stands for a day's unitemized total: the day is raised to it, never lowered.
    struct MergeResult {
        int added = 0;
        int skipped = 0;
    };
    MergeResult merge(const QList<std::pair<QDate, DrinkLog>>& drinks, int goalMl);

private:
    Day read(const QDate& date) const;
    // The days holding a total or a drink from `first` to `last` (an invalid bound leaves that
    // side open), read in one pass; the drinks only when asked for.
    std::map<QDate, Day> collect(const QDate& first, const QDate& last, bool withDrinks) const;
    // Stores `day` as the day's whole state (today's keys when the stored today is that day).
    void write(const Day& day);
    template <typename F>
    IntakeSnapshot change(const QDate& date, int goalMl, F&& edit);

    PreferenceStore& prefs_;
    Clock& clock_;
    IntakeStore today_;
};

// The stored forms shared by IntakeStore and IntakeDays.
namespace intake_records {
QList<DrinkLog> readLogs(const PreferenceStore& prefs, const QString& key);
QString logsJson(const QList<DrinkLog>& logs);
QMap<int, int> readMonth(const PreferenceStore& prefs, int year, int month);
// A month object's stored text, read as readMonth does (`key` names it in messages).
QMap<int, int> parseMonth(const QString& stored, const QString& key);
void writeMonth(PreferenceStore& prefs, int year, int month, const QMap<int, int>& days);
// A stored date ("2026-03-05", as in the keys); invalid for text of another form. Read by hand:
// the formatted parser costs microseconds a key, and the history reads thousands of keys.
QDate parseDate(QStringView text);
// A stored integer that has to fit an int (a day's ml); anything larger is not ours.
int storedInt(qint64 value, const QString& key);
int clampDay(qint64 ml);
}  // namespace intake_records

}  // namespace tidelo
