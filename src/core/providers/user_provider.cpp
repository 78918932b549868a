#include "providers/user_provider.h"

#include <QPointer>
#include <algorithm>

#include "app_core.h"
#include "platform/clock.h"
#include "storage/preference_store.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

using namespace jsonfield;

namespace {

const QString kUserProfile = QStringLiteral("user_profile");
const QString kTodayDate = QStringLiteral("today_date");
const QString kTodayMl = QStringLiteral("today_ml");
const QString kTodayLogs = QStringLiteral("today_logs");
const QString kDrinkPresets = QStringLiteral("drink_presets");

constexpr int kMaxDayMl = 9999;
constexpr int kMaxStreakDays = 365;

QString monthKey(int year, int month) {
    return QStringLiteral("monthly_hits_%1_%2").arg(year).arg(month);
}
QString historyKey(const QString& date) {
    return QStringLiteral("history_") + date;
}

QString dump(const ordered_json& value) {
    return QString::fromStdString(value.dump());
}

int clampDay(qint64 ml) {
    return static_cast<int>(std::clamp<qint64>(ml, 0, kMaxDayMl));
}

// A stored integer that has to fit an int (a day's ml); anything larger is not ours.
int storedInt(qint64 value, const QString& key) {
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw FormatError(QStringLiteral("%1 is out of range: %2").arg(key).arg(value));
    return static_cast<int>(value);
}

}  // namespace

UserProvider::UserProvider(AppCore& core, QObject* parent)
    : QObject(parent), core_(core), prefs_(core.prefs()), clock_(core.clock()) {}

UserProvider::~UserProvider() = default;

BackgroundTasks& UserProvider::tasks() const {
    return core_.tasks();
}

QString UserProvider::formatDate(const QDate& date) {
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString UserProvider::_currentDate() const {
    return formatDate(clock_.today());
}

double UserProvider::progress() const {
    if (profile_.dailyGoalMl < 1) return 0.0;
    return std::clamp(double(todayMl_) / double(profile_.dailyGoalMl), 0.0, 1.0);
}

int UserProvider::remainingMl() const {
    const int goal = profile_.dailyGoalMl;
    // A goal that is not positive leaves nothing to drink (and keeps clamp's bounds ordered).
    if (goal <= 0) return 0;
    return static_cast<int>(std::clamp<qint64>(qint64(goal) - todayMl_, 0, goal));
}

// ---- load and save ------------------------------------------------------------------------------

QCoro::Task<void> UserProvider::loadProfile() {
    // Everything here is local and synchronous; the background loads start at the end.
    if (const auto stored = prefs_.getString(kUserProfile))
        profile_ = UserProfile::fromMap(parse(*stored, kUserProfile));

    const QString storedDate = prefs_.getString(kTodayDate).value_or(QString());
    const QString today = _currentDate();
    if (storedDate == today) {
        todayMl_ = clampDay(prefs_.getInt(kTodayMl).value_or(0));
        if (const auto stored = prefs_.getString(kTodayLogs)) {
            const ordered_json array = parse(*stored, kTodayLogs);
            expectArray(array, "today_logs");
            QList<DrinkLog> loaded;
            loaded.reserve(qsizetype(array.size()));
            for (const auto& element : array) loaded.append(DrinkLog::fromMap(element));
            logs_ = std::move(loaded);
        }
    } else {
        const int storedMl = storedInt(prefs_.getInt(kTodayMl).value_or(0), kTodayMl);
        // The finished day's archive and the fresh day's three keys land together or not at all.
        prefs_.batch([&] {
            if (!storedDate.isEmpty() && storedMl > 0) _archiveDayData(storedDate, storedMl);
            prefs_.setString(kTodayDate, today);
            prefs_.setInt(kTodayMl, 0);
            prefs_.setString(kTodayLogs, QStringLiteral("[]"));
        });
        todayMl_ = 0;
        logs_.clear();
    }
    date_ = today;

    _loadDrinkPresets();
    _loadMonthlyHits();
    _computeStreak();

    if (core_.weatherOnProfileLoad())
        core_.tasks().start(_loadWeatherAndGoal(), QStringLiteral("UserProvider: weather and goal load"));

    emit changed();

    // The queue upload and the monthly pull run behind the first screen.
    core_.tasks().start(_syncDrinkLogs(), QStringLiteral("Drink logs sync"));
    co_return;
}

QCoro::Task<void> UserProvider::_loadWeatherAndGoal() {
    // The core may go away while the position or the forecast is awaited (a closing app).
    QPointer<UserProvider> self(this);
    try {
        const Location location = co_await core_.location().getCurrentLocation();
        if (!self) co_return;
        if (!location.isDefault) {
            // Remember where the user really is; the default place never overwrites that.
            profile_.cachedLat = location.lat;
            profile_.cachedLon = location.lon;
            core_.tasks().start(saveProfile(), QStringLiteral("UserProvider: profile save"));
        }
        WeatherData weather = co_await core_.weather().getWeather(location.lat, location.lon);
        if (!self) co_return;
        weather_ = std::move(weather);
        goalPrediction_ = GoalPredictor::predict(profile_.activityLevel, weather_, profile_.weight);
        dynamicGoal_ = goalPrediction_->goalMl;
        emit changed();
    } catch (...) {
        log::line(QStringLiteral("Failed to load weather/goal: %1")
                      .arg(describeException(std::current_exception())));
        if (!self) co_return;
        // No adoption is offered; the last weather and prediction stay as they were.
        dynamicGoal_ = profile_.dailyGoalMl;
        emit changed();
    }
}

QCoro::Task<void> UserProvider::_syncDrinkLogs() {
    // Both steps return quietly without a session and absorb network failures, so the month is
    // reloaded and listeners hear about it with or without a backend. A failure of the reload
    // itself reaches the task runner, which logs "Drink logs sync failed: {error}".
    QPointer<UserProvider> self(this);
    co_await core_.drinkSync().syncPendingQueue();
    if (!self) co_return;
    co_await core_.drinkSync().syncMonthlyLogs();
    if (!self) co_return;
    _loadMonthlyHits();
    _computeStreak();
    emit changed();
}

QCoro::Task<void> UserProvider::saveProfile() {
    prefs_.setString(kUserProfile, dump(profile_.toMap()));
    emit changed();
    // Mirrored to the backend without waiting; a failure is only logged ("Profile sync failed:
    // {error}") and not retried.
    if (core_.backendApi().isSignedIn())
        core_.tasks().start(_uploadProfile(profile_.toMap()), QStringLiteral("Profile sync"));
    co_return;
}

QCoro::Task<void> UserProvider::_uploadProfile(ordered_json map) {
    co_await core_.backendApi().updateProfile(std::move(map));
}

void UserProvider::updateProfile(UserProfile profile) {
    profile_ = std::move(profile);
    core_.tasks().start(saveProfile(), QStringLiteral("UserProvider: profile save"));
}

void UserProvider::adoptDynamicGoal() {
    if (!dynamicGoal_ || *dynamicGoal_ == profile_.dailyGoalMl) return;
    profile_.dailyGoalMl = *dynamicGoal_;
    core_.tasks().start(saveProfile(), QStringLiteral("UserProvider: profile save"));
    emit changed();
}

// ---- drinks -------------------------------------------------------------------------------------

QCoro::Task<void> UserProvider::addDrink(int ml, QString description, QString icon) {
    // One reading of the clock for the day check, the log's time and the day of month, so a drink
    // at 23:59:59.999 cannot be filed under one day and timed on the next.
    const QDateTime now = clock_.now();
    const QString today = formatDate(now.date());

    // If the store refuses the writes, the drink is not recorded anywhere: memory goes back to
    // what the store still holds, and the caller gets the error.
    const auto before = std::make_tuple(todayMl_, logs_, date_, monthlyHits_);
    try {
        prefs_.batch([&] {
            if (today != date_) {
                if (!date_.isEmpty() && todayMl_ > 0) _archiveDayData(date_, todayMl_);
                todayMl_ = 0;
                logs_.clear();
                date_ = today;
                // A new month must not carry the old month's days along.
                _loadMonthlyHits();
            }
            todayMl_ = clampDay(qint64(todayMl_) + ml);
            logs_.append(DrinkLog{now.toString(QStringLiteral("HH:mm")), icon, description, ml});
            _writeToday();
            monthlyHits_.insert(now.date().day(), todayMl_);
            _saveMonthlyHits();
        });
    } catch (...) {
        std::tie(todayMl_, logs_, date_, monthlyHits_) = before;
        throw;
    }
    _computeStreak();

    // With a backend session the drink is uploaded at once, without waiting; a failed upload goes
    // into the sync queue. Without a session it exists only locally (it still counts in the month
    // and the streak).
    if (core_.backendApi().isSignedIn())
        core_.tasks().start(_uploadDrink(ml, icon, description, now), QStringLiteral("DrinkLog upload"));

    emit changed();
    co_return;
}

QCoro::Task<void> UserProvider::_uploadDrink(int ml, QString icon, QString description, QDateTime time) {
    // The service outlives every task the core started (the core waits for them), so only the
    // outcome matters here.
    BackendApiService& api = core_.backendApi();
    DrinkSyncService& sync = core_.drinkSync();
    std::exception_ptr uploadFailure;
    try {
        co_await api.createDrinkLog(ml, icon, description, time);
        co_return;
    } catch (...) {
        uploadFailure = std::current_exception();
    }
    log::line(QStringLiteral("DrinkLog sync failed: %1").arg(describeException(uploadFailure)));
    std::exception_ptr enqueueFailure;
    try {
        co_await sync.enqueuePendingLog(ml, icon, description, time);
    } catch (...) {
        enqueueFailure = std::current_exception();
    }
    if (enqueueFailure) log::line(QStringLiteral("Enqueue also failed: %1").arg(describeException(enqueueFailure)));
}

void UserProvider::_writeToday() {
    ordered_json array = ordered_json::array();
    for (const auto& log : logs_) array.push_back(log.toMap());
    prefs_.setString(kTodayDate, date_);
    prefs_.setInt(kTodayMl, todayMl_);
    prefs_.setString(kTodayLogs, dump(array));
}

// ---- monthly history and streak -----------------------------------------------------------------

void UserProvider::_loadMonthlyHits() {
    monthlyHits_.clear();
    const QDate today = clock_.today();
    const QString key = monthKey(today.year(), today.month());
    if (const auto stored = prefs_.getString(key)) {
        const ordered_json object = parse(*stored, key);
        expectObject(object, "monthly_hits");
        QMap<int, int> loaded;
        for (const auto& [dayText, value] : object.items()) {
            bool ok = false;
            const int day = QString::fromStdString(dayText).toInt(&ok, 10);
            if (!ok)
                throw FormatError(
                    QStringLiteral("%1: day '%2' is not a number").arg(key, QString::fromStdString(dayText)));
            if (!value.is_number_integer())
                throw FormatError(QStringLiteral("%1: value of day %2 is not an integer").arg(key).arg(day));
            loaded.insert(day, storedInt(value.get<qint64>(), key));
        }
        monthlyHits_ = std::move(loaded);
    }
    if (todayMl_ > 0) monthlyHits_.insert(today.day(), todayMl_);
}

void UserProvider::_saveMonthlyHits() {
    ordered_json object = ordered_json::object();
    for (auto it = monthlyHits_.cbegin(); it != monthlyHits_.cend(); ++it)
        object[std::to_string(it.key())] = it.value();
    const QDate today = clock_.today();
    prefs_.setString(monthKey(today.year(), today.month()), dump(object));
}

void UserProvider::_archiveDayData(const QString& date, int ml) {
    const QStringList parts = date.split(u'-');
    if (parts.size() != 3) return;
    int numbers[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        numbers[i] = parts[i].toInt(&ok, 10);
        if (!ok) throw FormatError(QStringLiteral("cannot archive the day '%1': not a date").arg(date));
    }
    const auto [year, month, day] = numbers;

    // The month object of the archived day keeps its other days.
    const QString key = monthKey(year, month);
    ordered_json object = ordered_json::object();
    if (const auto stored = prefs_.getString(key)) {
        object = parse(*stored, key);
        expectObject(object, "monthly_hits");
    }
    object[std::to_string(day)] = ml;
    prefs_.setString(key, dump(object));

    const QDate today = clock_.today();
    if (year == today.year() && month == today.month()) monthlyHits_.insert(day, ml);

    prefs_.setInt(historyKey(date), ml);
}

void UserProvider::_computeStreak() {
    const int goal = profile_.dailyGoalMl;
    const QDate today = clock_.today();
    // Today counts once its goal is met; an unfinished today does not break the streak.
    QDate day = todayMl_ < goal ? today.addDays(-1) : today;
    int streak = 0;
    for (int i = 0; i < kMaxStreakDays; ++i) {
        int ml = 0;
        // The current month in memory overrides the archived history.
        const bool inMonth = day.year() == today.year() && day.month() == today.month();
        if (inMonth && monthlyHits_.contains(day.day())) {
            ml = monthlyHits_.value(day.day());
        } else {
            const QString key = historyKey(formatDate(day));
            ml = storedInt(prefs_.getInt(key).value_or(0), key);
        }
        if (ml < goal) break;
        ++streak;
        day = day.addDays(-1);
    }
    if (todayMl_ >= goal && streak == 0) streak = 1;
    streakDays_ = streak;
}

// ---- presets ------------------------------------------------------------------------------------

void UserProvider::_loadDrinkPresets() {
    const auto stored = prefs_.getString(kDrinkPresets);
    if (!stored) return;  // nothing stored: keep what is in memory (the defaults at first start)
    const ordered_json array = parse(*stored, kDrinkPresets);
    expectArray(array, "drink_presets");
    QList<DrinkPreset> loaded;
    for (const auto& element : array) loaded.append(DrinkPreset::fromMap(element));
    drinkPresets_ = std::move(loaded);
}

void UserProvider::_saveDrinkPresets() {
    ordered_json array = ordered_json::array();
    for (const auto& preset : drinkPresets_) array.push_back(preset.toMap());
    prefs_.setString(kDrinkPresets, dump(array));
}

QCoro::Task<void> UserProvider::addDrinkPreset(DrinkPreset preset) {
    drinkPresets_.append(std::move(preset));
    _saveDrinkPresets();
    emit changed();
    co_return;
}

QCoro::Task<void> UserProvider::updateDrinkPreset(int index, DrinkPreset preset) {
    if (index < 0 || index >= drinkPresets_.size()) co_return;
    drinkPresets_[index] = std::move(preset);
    _saveDrinkPresets();
    emit changed();
}

QCoro::Task<void> UserProvider::removeDrinkPreset(int index) {
    if (index < 0 || index >= drinkPresets_.size()) co_return;
    drinkPresets_.removeAt(index);
    _saveDrinkPresets();
    emit changed();
}

QCoro::Task<void> UserProvider::resetDrinkPresets() {
    drinkPresets_ = DrinkPreset::defaults();
    _saveDrinkPresets();
    emit changed();
    co_return;
}

// ---- property readers ---------------------------------------------------------------------------

QVariant UserProvider::dynamicGoalVariant() const {
    return dynamicGoal_ ? QVariant(*dynamicGoal_) : QVariant();
}

QVariantList UserProvider::logsVariant() const {
    QVariantList out;
    out.reserve(logs_.size());
    for (const auto& log : logs_)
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
    for (auto it = monthlyHits_.cbegin(); it != monthlyHits_.cend(); ++it)
        out.insert(QString::number(it.key()), it.value());
    return out;
}

}  // namespace tidelo
