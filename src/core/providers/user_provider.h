#pragma once

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <nlohmann/json.hpp>
#include <QVariant>
#include <optional>

#include "models/drink_log.h"
#include "models/drink_preset.h"
#include "models/user_profile.h"
#include "models/weather_data.h"
#include "utils/goal_predictor.h"

namespace tidelo {

class AppCore;
class BackgroundTasks;
class Clock;
class PreferenceStore;

// The one controller of the user's state: the profile, today's total and drinks (with the day
// rollover), the monthly history and streak, the drink presets and the weather-adjusted goal.
// Exactly one exists, owned by AppCore; screens bind to its properties and rebuild on changed().
//
// Store writes are synchronous SQLite transactions, so every operation below does its local part
// (memory and store) before it first suspends; two drinks started back to back at a new day's
// first moment therefore both count, whatever the caller does with the returned tasks.
class UserProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString nickname READ nickname NOTIFY changed)
    Q_PROPERTY(QString gender READ gender NOTIFY changed)
    Q_PROPERTY(QString activityLevel READ activityLevel NOTIFY changed)
    Q_PROPERTY(double weight READ weight NOTIFY changed)
    Q_PROPERTY(int dailyGoalMl READ dailyGoalMl NOTIFY changed)
    Q_PROPERTY(QString wakeTime READ wakeTime NOTIFY changed)
    Q_PROPERTY(QString bedTime READ bedTime NOTIFY changed)
    Q_PROPERTY(int reminderIntervalMin READ reminderIntervalMin NOTIFY changed)
    Q_PROPERTY(QString reminderStyle READ reminderStyle NOTIFY changed)
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled NOTIFY changed)
    Q_PROPERTY(bool onboardingCompleted READ onboardingCompleted NOTIFY changed)
    Q_PROPERTY(int recommendedGoal READ recommendedGoal NOTIFY changed)
    Q_PROPERTY(int todayMl READ todayMl NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(int remainingMl READ remainingMl NOTIFY changed)
    Q_PROPERTY(int streakDays READ streakDays NOTIFY changed)
    // null until a weather-adjusted goal has been computed
    Q_PROPERTY(QVariant dynamicGoal READ dynamicGoalVariant NOTIFY changed)
    // [{time, icon, description, ml}] in recording order
    Q_PROPERTY(QVariantList logs READ logsVariant NOTIFY changed)
    // [{icon, name, ml}] in list order
    Q_PROPERTY(QVariantList drinkPresets READ drinkPresetsVariant NOTIFY changed)
    // {"<day of month>": ml} for the current month
    Q_PROPERTY(QVariantMap monthlyHits READ monthlyHitsVariant NOTIFY changed)

public:
    explicit UserProvider(AppCore& core, QObject* parent = nullptr);
    ~UserProvider() override;

    // --- state -------------------------------------------------------------------------------
    // The profile object itself: change its mutable fields, then call saveProfile().
    UserProfile& profile() { return profile_; }
    const UserProfile& profile() const { return profile_; }
    int todayMl() const { return todayMl_; }
    QList<DrinkLog> logs() const { return logs_; }
    // The date ("2026-03-05") that todayMl and logs belong to; "" before the first load.
    const QString& date() const { return date_; }
    QMap<int, int> monthlyHits() const { return monthlyHits_; }
    int streakDays() const { return streakDays_; }
    const std::optional<WeatherData>& weather() const { return weather_; }
    const std::optional<GoalPrediction>& goalPrediction() const { return goalPrediction_; }
    std::optional<int> dynamicGoal() const { return dynamicGoal_; }
    QList<DrinkPreset> drinkPresets() const { return drinkPresets_; }

    // todayMl / dailyGoalMl within 0–1; 0 when the goal is below 1.
    double progress() const;
    // dailyGoalMl − todayMl within 0–dailyGoalMl; 0 for a goal that is not positive.
    int remainingMl() const;

    // --- operations ----------------------------------------------------------------------------
    // Reads the profile, today (rolling a finished day into the history), presets, month and
    // streak, then notifies. Undecodable or wrong-typed stored values fail it at that point.
    QCoro::Task<void> loadProfile();
    // Stores the profile, notifies, and mirrors it to the backend when signed in.
    QCoro::Task<void> saveProfile();
    // Replaces the profile and starts saveProfile() without waiting.
    void updateProfile(UserProfile profile);
    // Records one drink: rolls the day over when needed, adds ml (total kept within 0–9999),
    // appends the log, stores today and the month, recomputes the streak, notifies.
    QCoro::Task<void> addDrink(int ml, QString description, QString icon);
    // Makes the weather-adjusted goal the daily goal when there is one and it differs.
    void adoptDynamicGoal();

    QCoro::Task<void> addDrinkPreset(DrinkPreset preset);
    QCoro::Task<void> updateDrinkPreset(int index, DrinkPreset preset);
    QCoro::Task<void> removeDrinkPreset(int index);
    QCoro::Task<void> resetDrinkPresets();

    // The clock the state is kept by (screens read "now" from it too) and the runner for work
    // started without waiting (a screen's taps start operations and never await them).
    Clock& clock() const { return clock_; }
    BackgroundTasks& tasks() const;

    // Today's local date in the stored form: year unpadded, month and day two digits.
    static QString formatDate(const QDate& date);

    // --- property readers ----------------------------------------------------------------------
    QString nickname() const { return profile_.nickname; }
    QString gender() const { return profile_.gender; }
    QString activityLevel() const { return profile_.activityLevel; }
    double weight() const { return profile_.weight; }
    int dailyGoalMl() const { return profile_.dailyGoalMl; }
    QString wakeTime() const { return profile_.wakeTime; }
    QString bedTime() const { return profile_.bedTime; }
    int reminderIntervalMin() const { return profile_.reminderIntervalMin; }
    QString reminderStyle() const { return profile_.reminderStyle; }
    bool notificationsEnabled() const { return profile_.notificationsEnabled; }
    bool onboardingCompleted() const { return profile_.onboardingCompleted; }
    int recommendedGoal() const { return profile_.recommendedGoal(); }
    QVariant dynamicGoalVariant() const;
    QVariantList logsVariant() const;
    QVariantList drinkPresetsVariant() const;
    QVariantMap monthlyHitsVariant() const;

signals:
    // Every state change: after the local part of loadProfile, after saveProfile has stored,
    // at the end of addDrink, in adoptDynamicGoal, after every preset change, and (with their
    // services) after each weather-and-goal load and each drink-log sync.
    void changed();

private:
    // Benchmarks time the private steps (the streak walk) through this.
    friend class UserProviderProbe;

    // Position, weather and the weather-adjusted goal; started by loadProfile without waiting.
    // Never throws: a failure falls back to the daily goal.
    QCoro::Task<void> _loadWeatherAndGoal();
    QString _currentDate() const;
    void _rollOverInMemory(const QDate& today);

    void _loadMonthlyHits();
    void _saveMonthlyHits();
    void _archiveDayData(const QString& date, int ml);
    void _computeStreak();
    void _loadDrinkPresets();
    void _saveDrinkPresets();
    void _writeToday();
    // Backend mirroring and the drink-log sync (each started without waiting).
    QCoro::Task<void> _uploadDrink(int ml, QString icon, QString description, QDateTime time);
    QCoro::Task<void> _uploadProfile(nlohmann::ordered_json map);
    QCoro::Task<void> _syncDrinkLogs();

    AppCore& core_;
    PreferenceStore& prefs_;
    Clock& clock_;

    UserProfile profile_;
    int todayMl_ = 0;
    QList<DrinkLog> logs_;
    QString date_;
    QMap<int, int> monthlyHits_;
    int streakDays_ = 0;
    std::optional<WeatherData> weather_;
    std::optional<GoalPrediction> goalPrediction_;
    std::optional<int> dynamicGoal_;
    QList<DrinkPreset> drinkPresets_ = DrinkPreset::defaults();
};

}  // namespace tidelo
