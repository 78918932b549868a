#include "providers/user_provider.h"

#include <QPointer>
#include <algorithm>

#include "platform/clock.h"
#include "storage/preference_store.h"
#include "utils/background_tasks.h"
#include "utils/errors.h"
#include "utils/log.h"
#include "utils/network_gate.h"

namespace tidelo {

using namespace jsonfield;

UserProvider::UserProvider(Services services, Options options, QObject* parent)
    : QObject(parent),
      services_(services),
      options_(options),
      intake_(services.prefs, services.clock),
      profiles_(services.prefs),
      presets_(services.prefs) {
    presetModel_->setPresets(drinkPresets_);
}

UserProvider::~UserProvider() = default;

QString UserProvider::formatDate(const QDate& date) {
    return IntakeStore::formatDate(date);
}

double UserProvider::progress() const {
    if (profile_.dailyGoalMl < 1) return 0.0;
    return std::clamp(double(today_.todayMl) / double(profile_.dailyGoalMl), 0.0, 1.0);
}

int UserProvider::remainingMl() const {
    const int goal = profile_.dailyGoalMl;
    // A goal that is not positive leaves nothing to drink (and keeps clamp's bounds ordered).
    if (goal <= 0) return 0;
    return static_cast<int>(std::clamp<qint64>(qint64(goal) - today_.todayMl, 0, goal));
}

// ---- load and save ------------------------------------------------------------------------------

QCoro::Task<void> UserProvider::loadProfile() {
    // Everything here is local and synchronous; the background loads start at the end. The first
    // load announces every kind, whether or not it differs from the defaults.
    _reload();
    _notify(ProfileChange | IntakeChange | PresetsChange | GoalChange);

    // Both go to the network, so they start when the process lets network work go (in the app,
    // once its first screen is on show): the queue upload and the monthly pull run behind it.
    if (options_.weatherOnLoad)
        services_.networkGate.whenOpen(this, [this] {
            services_.tasks.start(_loadWeatherAndGoal(), QStringLiteral("UserProvider: weather and goal load"));
        });
    if (options_.syncOnLoad)
        services_.networkGate.whenOpen(
            this, [this] { services_.tasks.start(_syncDrinkLogs(), QStringLiteral("Drink logs sync")); });
    co_return;
}

bool UserProvider::reloadFromStore() {
    const unsigned changes = _reload();
    _notify(changes);
    return changes != NoChange;
}

void UserProvider::_notify(unsigned changes) {
    if (changes == NoChange) return;
    if (changes & ProfileChange) emit profileChanged();
    if (changes & IntakeChange) emit intakeChanged();
    if (changes & PresetsChange) emit presetsChanged();
    if (changes & GoalChange) emit goalChanged();
    emit changed();
}

unsigned UserProvider::_reload() {
    UserProfile profile = profiles_.load();
    QList<DrinkPreset> presets = presets_.load();
    IntakeSnapshot today = intake_.load(profile.dailyGoalMl);
    const bool profileChanged = !(profile == profile_) || !(profile == storedProfile_);
    const bool presetsChanged = presets != drinkPresets_;
    storedProfile_ = profile;
    profile_ = std::move(profile);
    drinkPresets_ = std::move(presets);
    presetModel_->setPresets(drinkPresets_);
    return (profileChanged ? ProfileChange : NoChange) | (presetsChanged ? PresetsChange : NoChange) |
           _apply(std::move(today));
}

unsigned UserProvider::_apply(IntakeSnapshot snapshot) {
    if (snapshot == today_) return NoChange;
    today_ = std::move(snapshot);
    logModel_->setLogs(today_.logs);
    return IntakeChange;
}

QCoro::Task<void> UserProvider::_loadWeatherAndGoal() {
    // The core may go away while the position or the forecast is awaited (a closing app).
    QPointer<UserProvider> self(this);
    try {
        const Location location = co_await services_.online.currentLocation();
        if (!self) co_return;
        if (!location.isDefault) {
            // Remember where the user really is; the default place never overwrites that.
            profile_.cachedLat = location.lat;
            profile_.cachedLon = location.lon;
            services_.tasks.start(saveProfile(), QStringLiteral("UserProvider: profile save"));
        }
        WeatherData weather = co_await services_.online.weatherAt(location.lat, location.lon);
        if (!self) co_return;
        weather_ = std::move(weather);
        goalPrediction_ = GoalPredictor::predict(profile_.activityLevel, weather_, profile_.weight);
        dynamicGoal_ = goalPrediction_->goalMl;
        _notify(GoalChange);
    } catch (...) {
        log::line(QStringLiteral("Failed to load weather/goal: %1")
                      .arg(describeException(std::current_exception())));
        if (!self) co_return;
        // No adoption is offered; the last weather and prediction stay as they were.
        dynamicGoal_ = profile_.dailyGoalMl;
        _notify(GoalChange);
    }
}

QCoro::Task<void> UserProvider::_syncDrinkLogs() {
    // Both steps return quietly without a session and absorb network failures, so the month is
    // reloaded and listeners hear about the pass with or without a backend. A failure of the reload
    // itself reaches the task runner, which logs "Drink logs sync failed: {error}".
    QPointer<UserProvider> self(this);
    co_await services_.online.syncDrinkLogs(options_.signInBeforeSync);
    if (!self) co_return;
    _notify(_apply(intake_.load(profile_.dailyGoalMl)));
    emit synced();
}

QCoro::Task<void> UserProvider::saveProfile() {
    profile_ = profiles_.save(storedProfile_, profile_);
    storedProfile_ = profile_;
    // The goal decides the streak.
    _notify(ProfileChange | _apply(intake_.load(profile_.dailyGoalMl)));
    // Mirrored to the backend without waiting (when signed in).
    services_.online.mirrorProfile(profile_.toMap());
    co_return;
}

void UserProvider::updateProfile(UserProfile profile) {
    profile_ = std::move(profile);
    services_.tasks.start(saveProfile(), QStringLiteral("UserProvider: profile save"));
}

void UserProvider::adoptDynamicGoal() {
    if (!dynamicGoal_ || *dynamicGoal_ == profile_.dailyGoalMl) return;
    profile_.dailyGoalMl = *dynamicGoal_;
    services_.tasks.start(saveProfile(), QStringLiteral("UserProvider: profile save"));
    _notify(ProfileChange);
}

// ---- drinks -------------------------------------------------------------------------------------

QCoro::Task<void> UserProvider::addDrink(int ml, QString description, QString icon) {
    // One reading of the clock for the day check, the log's time and the day of month, so a drink
    // at 23:59:59.999 cannot be filed under one day and timed on the next.
    const QDateTime now = services_.clock.now();
    // Read, changed and written in one transaction with the drink's entry in the outbox: if the
    // store refuses (or the drink is outside what a drink can be), nothing is recorded anywhere
    // and the caller gets the error.
    const unsigned changes = _apply(intake_.addDrink(ml, description, icon, now, profile_.dailyGoalMl));
    // The outbox goes to the backend without waiting, whatever the session: a drink recorded
    // while signed out goes once the install is signed in again.
    services_.online.sendOutbox();
    _notify(changes);
    co_return;
}

// ---- presets ------------------------------------------------------------------------------------

QCoro::Task<void> UserProvider::addDrinkPreset(DrinkPreset preset) {
    _setPresets(presets_.update([&](QList<DrinkPreset>& presets) { presets.append(std::move(preset)); }));
    co_return;
}

QCoro::Task<void> UserProvider::updateDrinkPreset(int index, DrinkPreset preset) {
    _setPresets(presets_.update([&](QList<DrinkPreset>& presets) {
        if (index >= 0 && index < presets.size()) presets[index] = std::move(preset);
    }));
    co_return;
}

QCoro::Task<void> UserProvider::removeDrinkPreset(int index) {
    _setPresets(presets_.update([&](QList<DrinkPreset>& presets) {
        if (index >= 0 && index < presets.size()) presets.removeAt(index);
    }));
    co_return;
}

QCoro::Task<void> UserProvider::resetDrinkPresets() {
    _setPresets(presets_.update([](QList<DrinkPreset>& presets) { presets = DrinkPreset::defaults(); }));
    co_return;
}

void UserProvider::_setPresets(QList<DrinkPreset> presets) {
    if (presets == drinkPresets_) return;
    drinkPresets_ = std::move(presets);
    presetModel_->setPresets(drinkPresets_);
    _notify(PresetsChange);
}

// ---- property readers ---------------------------------------------------------------------------

QVariant UserProvider::dynamicGoalVariant() const {
    return dynamicGoal_ ? QVariant(*dynamicGoal_) : QVariant();
}

QVariantList UserProvider::logsVariant() const {
    QVariantList out;
    out.reserve(today_.logs.size());
    for (const auto& log : today_.logs)
        out.append(QVariantMap{{QStringLiteral("time"), log.time},
                               {QStringLiteral("icon"), log.icon},
                               {QStringLiteral("description"), log.description},
                               {QStringLiteral("ml"), log.ml}});
    return out;
}

QVariantList UserProvider::drinkPresetsVariant() const {
    QVariantList out;
    out.reserve(drinkPresets_.size());
    for (const auto& preset : drinkPresets_)
        out.append(QVariantMap{{QStringLiteral("icon"), preset.icon},
                               {QStringLiteral("name"), preset.name},
                               {QStringLiteral("ml"), preset.ml}});
    return out;
}

QVariantMap UserProvider::monthlyHitsVariant() const {
    QVariantMap out;
    for (auto it = today_.monthlyHits.cbegin(); it != today_.monthlyHits.cend(); ++it)
        out.insert(QString::number(it.key()), it.value());
    return out;
}

}  // namespace tidelo
