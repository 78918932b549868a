#pragma once

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <optional>

#include "models/drink_log.h"
#include "models/drink_preset.h"
#include "models/user_profile.h"
#include "models/weather_data.h"
#include "providers/drink_log_list_model.h"
#include "providers/drink_preset_list_model.h"
#include "providers/user_online.h"
#include "state/intake_store.h"
#include "state/preset_store.h"
#include "state/profile_store.h"
#include "utils/goal_predictor.h"
#include "utils/json.h"

namespace tidelo {

class NetworkGate;

class BackgroundTasks;
class Clock;
class PreferenceStore;

// The one controller of the user's state as the screens see it: the profile, today's total and
// drinks (with the day rollover), the monthly history and streak, the drink presets and the
// weather-adjusted goal. Exactly one exists per process; screens bind to its properties, which
// notify by kind (profile, intake, presets, weather goal), so a drink does not rebuild the cup
// list and a profile save does not rebuild the day's log.
//
// The store is the truth: every change reads the stored values and writes its result in one
// transaction (through IntakeStore, ProfileStore and PresetStore), and what this object holds is
// a cache of what the store held afterwards. Other processes (the command line, a second window)
// change the same store; reloadFromStore() brings the cache up to date.
class UserProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString nickname READ nickname NOTIFY profileChanged)
    Q_PROPERTY(QString gender READ gender NOTIFY profileChanged)
    Q_PROPERTY(QString activityLevel READ activityLevel NOTIFY profileChanged)
    Q_PROPERTY(double weight READ weight NOTIFY profileChanged)
    Q_PROPERTY(int dailyGoalMl READ dailyGoalMl NOTIFY profileChanged)
    Q_PROPERTY(QString wakeTime READ wakeTime NOTIFY profileChanged)
    Q_PROPERTY(QString bedTime READ bedTime NOTIFY profileChanged)
    Q_PROPERTY(int reminderIntervalMin READ reminderIntervalMin NOTIFY profileChanged)
    Q_PROPERTY(QString reminderStyle READ reminderStyle NOTIFY profileChanged)
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled NOTIFY profileChanged)
    Q_PROPERTY(bool onboardingCompleted READ onboardingCompleted NOTIFY profileChanged)
    Q_PROPERTY(int recommendedGoal READ recommendedGoal NOTIFY profileChanged)
    Q_PROPERTY(int todayMl READ todayMl NOTIFY intakeChanged)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(int remainingMl READ remainingMl NOTIFY changed)
    Q_PROPERTY(int streakDays READ streakDays NOTIFY intakeChanged)
    // null until a weather-adjusted goal has been computed
    Q_PROPERTY(QVariant dynamicGoal READ dynamicGoalVariant NOTIFY goalChanged)
    // [{time, icon, description, ml}] in recording order
    Q_PROPERTY(QVariantList logs READ logsVariant NOTIFY intakeChanged)
    // The same drinks as a list model, for list views (a new drink inserts one row).
    Q_PROPERTY(tidelo::DrinkLogListModel* logModel READ logModel CONSTANT)
    // [{icon, name, ml}] in list order
    Q_PROPERTY(QVariantList drinkPresets READ drinkPresetsVariant NOTIFY presetsChanged)
    // The same cups as a list model, for list views (an edited cup changes its row only).
    Q_PROPERTY(tidelo::DrinkPresetListModel* presetModel READ presetModel CONSTANT)
    // {"<day of month>": ml} for the current month
    Q_PROPERTY(QVariantMap monthlyHits READ monthlyHitsVariant NOTIFY intakeChanged)

public:
    // What the provider works with, built once by the composition root.
    struct Services {
        PreferenceStore& prefs;
        Clock& clock;
        BackgroundTasks& tasks;
        // The backend, position and weather.
        UserOnline& online;
        NetworkGate& networkGate;
    };
    struct Options {
        // Start the weather-and-goal load whenever the profile is loaded (the app).
        bool weatherOnLoad = true;
        // Start the queue upload and the monthly pull after the profile load (the app; of the
        // one-shot commands only `tidelo sync` syncs, and it does so itself).
        bool syncOnLoad = true;
        // Make sure of a backend session (sign in or renew) before that sync: the app, whose
        // start-up leaves the sign-in to the sync so that it waits for the first frame too.
        bool signInBeforeSync = false;
    };

    UserProvider(Services services, Options options, QObject* parent = nullptr);
    ~UserProvider() override;

    // --- state -------------------------------------------------------------------------------
    // The profile object itself: change its mutable fields, then call saveProfile().
    UserProfile& profile() { return profile_; }
    const UserProfile& profile() const { return profile_; }
    int todayMl() const { return today_.todayMl; }
    QList<DrinkLog> logs() const { return today_.logs; }
    // The date ("2026-03-05") that todayMl and logs belong to; "" before the first load.
    const QString& date() const { return today_.date; }
    QMap<int, int> monthlyHits() const { return today_.monthlyHits; }
    int streakDays() const { return today_.streakDays; }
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
    // Reads the profile, today, presets, month and streak again (rolling a finished day over) and
    // notifies when any of it differs from what was shown. Throws what the store throws.
    bool reloadFromStore();
    // Stores the profile, notifies, and mirrors it to the backend when signed in.
    QCoro::Task<void> saveProfile();
    // Replaces the profile and starts saveProfile() without waiting.
    void updateProfile(UserProfile profile);
    // Records one drink: rolls the day over when needed, adds ml (total kept within 0–9999),
    // appends the log, stores today and the month, puts the drink into the outbox (one
    // transaction), recomputes the streak, notifies, and sends the outbox without waiting. A drink
    // outside drinkcontract is refused with a UserFacingError before anything is written.
    QCoro::Task<void> addDrink(int ml, QString description, QString icon);
    // Makes the weather-adjusted goal the daily goal when there is one and it differs.
    void adoptDynamicGoal();

    QCoro::Task<void> addDrinkPreset(DrinkPreset preset);
    QCoro::Task<void> updateDrinkPreset(int index, DrinkPreset preset);
    QCoro::Task<void> removeDrinkPreset(int index);
    QCoro::Task<void> resetDrinkPresets();

    // The clock the state is kept by (screens read "now" from it too) and the runner for work
    // started without waiting (a screen's taps start operations and never await them).
    Clock& clock() const { return services_.clock; }
    BackgroundTasks& tasks() const { return services_.tasks; }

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
    DrinkLogListModel* logModel() const { return logModel_; }
    QVariantList drinkPresetsVariant() const;
    DrinkPresetListModel* presetModel() const { return presetModel_; }
    QVariantMap monthlyHitsVariant() const;

signals:
    // The profile as stored changed (a save here or in another process, the first load).
    void profileChanged();
    // Today's total or drinks, the month or the streak changed (a drink, a day rollover, a sync
    // that brought drinks from the backend, another process's drink).
    void intakeChanged();
    void presetsChanged();
    // The weather-adjusted goal was computed again.
    void goalChanged();
    // After any of the four above, once per change.
    void changed();
    // A drink-log sync pass ended: the queues may have changed even when the day did not.
    void synced();

private:
    // Position, weather and the weather-adjusted goal; started by loadProfile without waiting.
    // Never throws: a failure falls back to the daily goal.
    QCoro::Task<void> _loadWeatherAndGoal();
    // What a change touched, for _notify.
    enum Change : unsigned { NoChange = 0, ProfileChange = 1, IntakeChange = 2, PresetsChange = 4, GoalChange = 8 };
    // Emits the signal of each kind in `changes`, then changed(); nothing for NoChange.
    void _notify(unsigned changes);
    // Reads everything from the store into the cache; returns the kinds that differ.
    unsigned _reload();
    // Takes over a stored reading of the intake; IntakeChange when it differs from the cached one.
    unsigned _apply(IntakeSnapshot snapshot);
    void _setPresets(QList<DrinkPreset> presets);
    // The drink-log sync (started without waiting).
    QCoro::Task<void> _syncDrinkLogs();

    Services services_;
    Options options_;
    IntakeStore intake_;
    ProfileStore profiles_;
    PresetStore presets_;

    // The profile as last read from or written to the store; saveProfile() writes only what the
    // screens changed relative to it.
    UserProfile storedProfile_;
    UserProfile profile_;
    IntakeSnapshot today_;
    DrinkLogListModel* logModel_ = new DrinkLogListModel(this);
    std::optional<WeatherData> weather_;
    std::optional<GoalPrediction> goalPrediction_;
    std::optional<int> dynamicGoal_;
    QList<DrinkPreset> drinkPresets_ = DrinkPreset::defaults();
    DrinkPresetListModel* presetModel_ = new DrinkPresetListModel(this);
};

}  // namespace tidelo
