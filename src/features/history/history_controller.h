#pragma once

#include <QtQml/qqmlregistration.h>

#include <QDate>
#include <QMap>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>

#include "state/intake_days.h"

namespace tidelo {

class BackgroundTasks;
class Clock;
class DrinkSyncService;
class PreferenceStore;
class UserProvider;

// The history page: the day totals of a week, a month or a year against the daily goal, with the
// hit days, the daily average and the streak, and one chosen day's drinks, which can be added to,
// changed and removed within the last 30 days. Everything shown is read from the store again
// after each change and whenever the user's intake changes (here, on the home tab, or in another
// process).
//
// The goal a day is measured against is today's goal: the store keeps no goal per day.
class HistoryController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_MOC_INCLUDE("service_types.h")
    // What it works on, each set once by the page that builds it.
    Q_PROPERTY(tidelo::UserProvider* userProvider MEMBER user_ REQUIRED)
    Q_PROPERTY(tidelo::PreferenceStore* prefs MEMBER prefs_ REQUIRED)
    Q_PROPERTY(tidelo::Clock* clock MEMBER clock_ REQUIRED)
    Q_PROPERTY(tidelo::DrinkSyncService* drinkSync MEMBER drinkSync_ REQUIRED)
    Q_PROPERTY(tidelo::BackgroundTasks* tasks MEMBER tasks_ REQUIRED)
    // "week", "month" or "year"
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY changed)
    // "3月2日 – 3月8日", "2026年3月", "2026年"
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool canGoNext READ canGoNext NOTIFY changed)
    // One bar per day (week, month) or per month (year, the month's daily average):
    // [{label, ml, hit, date ("2026-03-05", "" for a month), future, selected}]
    Q_PROPERTY(QVariantList bars READ bars NOTIFY changed)
    Q_PROPERTY(int goalMl READ goalMl NOTIFY changed)
    // The chart's top: the goal or the largest bar, whichever is higher, with some room.
    Q_PROPERTY(int scaleMl READ scaleMl NOTIFY changed)
    Q_PROPERTY(QString averageText READ averageText NOTIFY changed)
    Q_PROPERTY(QString hitText READ hitText NOTIFY changed)
    Q_PROPERTY(QString streakText READ streakText NOTIFY changed)
    // The chosen day.
    Q_PROPERTY(QString dayTitle READ dayTitle NOTIFY changed)
    Q_PROPERTY(QString dayTotalText READ dayTotalText NOTIFY changed)
    // [{time, icon, description, ml}] as the day lists them
    Q_PROPERTY(QVariantList dayDrinks READ dayDrinks NOTIFY changed)
    // The part of the day's total without drinks (days recorded before drinks were kept per day).
    Q_PROPERTY(int dayUnitemizedMl READ dayUnitemizedMl NOTIFY changed)
    Q_PROPERTY(bool dayEditable READ dayEditable NOTIFY changed)

public:
    explicit HistoryController(QObject* parent = nullptr);
    // Shows this week at once.
    HistoryController(UserProvider& user, PreferenceStore& prefs, Clock& clock, DrinkSyncService& drinkSync,
                      BackgroundTasks& tasks, QObject* parent = nullptr);

    void classBegin() override {}
    void componentComplete() override { start(); }

    QString mode() const { return mode_; }
    void setMode(const QString& mode);
    QString title() const;
    bool canGoNext() const;
    QVariantList bars() const;
    int goalMl() const;
    int scaleMl() const;
    QString averageText() const;
    QString hitText() const;
    QString streakText() const;
    QString dayTitle() const;
    QString dayTotalText() const;
    QVariantList dayDrinks() const;
    int dayUnitemizedMl() const { return day_.unitemizedMl(); }
    bool dayEditable() const;

    Q_INVOKABLE void previous();
    Q_INVOKABLE void next();
    // "2026-03-05"; in the year view a month's bar opens that month.
    Q_INVOKABLE void selectDay(const QString& date);
    Q_INVOKABLE void selectMonth(int month);
    // Changes to the chosen day's drinks (time "HH:mm"). A new drink is also sent to the backend.
    Q_INVOKABLE bool addDrink(int ml, const QString& time, const QString& description, const QString& icon);
    Q_INVOKABLE bool replaceDrink(int index, int ml, const QString& time, const QString& description,
                                  const QString& icon);
    Q_INVOKABLE bool removeDrink(int index);
    // Reads everything shown from the store again.
    Q_INVOKABLE void reload();

signals:
    void changed();
    // A change was refused or could not be stored; the sentence to show.
    void failed(const QString& message);

private:
    // Opens on today's week and follows the intake from now on.
    void start();
    // As of the last load: what the page shows is read then (and announced with changed()), so
    // nothing it binds to reads the services before the page has set them all.
    QDate today() const;
    QDate periodStart() const;
    QDate periodEnd() const;
    // Reads the period's totals (and the chosen day's drinks when `withDay`), then says so.
    void load(bool withDay);
    template <typename F>
    bool change(F&& body);

    UserProvider* user_ = nullptr;
    PreferenceStore* prefs_ = nullptr;
    Clock* clock_ = nullptr;
    DrinkSyncService* drinkSync_ = nullptr;
    BackgroundTasks* tasks_ = nullptr;
    QString mode_ = QStringLiteral("week");
    QDate anchor_;    // a day inside the period shown
    QDate selected_;  // the day whose drinks are listed
    QDate today_;
    int goalMl_ = 0;
    int streakDays_ = 0;
    QMap<QDate, int> totals_;  // the period on screen
    IntakeDays::Day day_;
};

}  // namespace tidelo
