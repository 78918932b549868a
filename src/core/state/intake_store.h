#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include "models/drink_log.h"

namespace tidelo {

class Clock;
class PreferenceStore;

// What the store holds for the day's intake, as one consistent reading.
struct IntakeSnapshot {
    QString date;             // "2026-03-05": the day todayMl and logs belong to
    int todayMl = 0;
    QList<DrinkLog> logs;     // in recording order
    QMap<int, int> monthlyHits;  // day of the current month -> ml
    int streakDays = 0;

    bool operator==(const IntakeSnapshot&) const = default;
};

// The day's intake as the store holds it: today's three keys, the month objects, the day
// histories and the streak derived from them. Every change reads the stored values and writes the
// result inside one write transaction, so the app, the command line, a second window and the
// assistant's tools add to what is really stored instead of writing back a copy they read earlier.
// This class is also the one place that knows the key names of the intake state.
class IntakeStore {
public:
    static constexpr int kMaxDayMl = 9999;  // the day total; one drink's bounds: drinkcontract
    static constexpr int kMaxStreakDays = 365;

    static const QString kTodayDate;
    static const QString kTodayMl;
    static const QString kTodayLogs;
    // A finished day's total is under kHistoryPrefix + its date, a month's goal days under
    // kMonthPrefix + "{year}_{month}".
    static const QString kHistoryPrefix;
    static const QString kMonthPrefix;
    static QString monthKey(int year, int month);
    static QString monthKey(const QDate& date) { return monthKey(date.year(), date.month()); }
    static QString historyKey(const QDate& date);
    // The stored date form: year unpadded, month and day two digits.
    static QString formatDate(const QDate& date);

    IntakeStore(PreferenceStore& prefs, Clock& clock);

    // Today's state; a finished day found in the store is archived into its month and history and
    // today's keys start afresh (written in one transaction). goalMl decides the streak.
    IntakeSnapshot load(int goalMl);
    // Records one drink at `now`: rolls the day over when the stored day is an earlier one, adds ml
    // (the day total kept within 0–9999), appends the log, stores today and the month, and puts
    // the drink into the outbox. Returns the state as stored afterwards. Throws UserFacingError
    // for a drink outside drinkcontract, StoreError/FormatError, and then writes nothing.
    IntakeSnapshot addDrink(int ml, const QString& description, const QString& icon, const QDateTime& now,
                            int goalMl);
    // Raises the month's stored day totals (and their day histories) to `remote` where it is
    // larger; never lowers a local value. One transaction.
    void raiseMonth(const QDate& month, const QHash<int, int>& remote);
    // Today's total and drinks back to zero: the three keys stay, dated today, and today leaves
    // the month's totals (so the calendar and the streak stop counting it). A finished day found
    // in the store is archived first, never dropped. One transaction; returns the state after.
    IntakeSnapshot resetToday(int goalMl);
    // Removes today's three keys and today's entry in the month, in one transaction. A finished
    // day found in the store is archived first: only today's drinks go.
    void clearToday();

private:
    struct Today {
        QString date;
        int ml = 0;
        QList<DrinkLog> logs;
    };
    Today readToday() const;
    // Inside a transaction: archives a finished day and starts `today` afresh when the stored day
    // is another one. Returns the day as it stands afterwards.
    Today rollOver(const QString& today);
    void writeToday(const Today& day);
    void archiveDay(const QString& date, int ml);
    // Drops today from the current month's totals (nothing written when it is not there).
    void forgetTodayInMonth();
    QMap<int, int> readMonth(int year, int month) const;
    void writeMonth(int year, int month, const QMap<int, int>& days);
    IntakeSnapshot snapshot(const Today& day, int goalMl) const;
    int streak(const Today& day, const QMap<int, int>& month, int goalMl) const;

    PreferenceStore& prefs_;
    Clock& clock_;
};

}  // namespace tidelo
