/*
 * Backs the debug screen by reading the profile, intake, preferences and sync state owned by other
 * services and packing them into results or JSON. The two dumps and the manual sync build their
 * output inside a try block and turn an exception into a failure result, while getSyncStatus
 * returns bare JSON. Objects use ordered_json so that keys appear in the order the code adds them.
 * The manual sync is a coroutine that works on the passed user, so that user and this service must
 * outlive it.
 */
#include "features/debug/services/debug_service.h"

#include <QStringList>
#include <exception>

#include "app_core.h"
#include "models/json_fields.h"
#include "providers/user_provider.h"
#include "utils/errors.h"

namespace tidelo {

using jsonfield::str;

const QString DebugService::kCredentialMask = QStringLiteral("******");

DebugService::DebugService(AppCore& core) : core_(core) {}

// The comparison by pattern ignores case: "Mail_TOKEN" matches by its ending and "clientSecretId"
// by containing "secret". A key such as "token_count" does not match, because "_token" and
// "api_key" count only at the end.
bool DebugService::isCredentialKey(const QString& key) {
    // The three credentials the app knows, and anything named like one, so a secret stored by a
    // later feature does not leak through the dump before someone remembers to list it here.
    static const QStringList known = {QStringLiteral("deepseek_api_key"), QStringLiteral("backend_access_token"),
                                      QStringLiteral("backend_refresh_token")};
    if (known.contains(key)) return true;
    const QString lower = key.toLower();
    return lower.endsWith(QLatin1String("_token")) || lower.endsWith(QLatin1String("api_key")) ||
           lower.contains(QLatin1String("secret")) || lower.contains(QLatin1String("password"));
}

// The time is taken when the result is built, from the application's clock, so for a sync it marks
// the end of the work and not its start.
TestResult DebugService::result(TestStatus status, QString message, std::optional<QString> detail) const {
    return TestResult{status, std::move(message), std::move(detail), core_.clock().now()};
}

// Call this only from inside a catch block: std::current_exception() is null anywhere else, and
// the detail would then have no error to describe.
TestResult DebugService::failure(const QString& message) const {
    // C++ has no portable stack trace of a caught exception; the detail carries the error's text.
    return result(TestStatus::failure, message, describeException(std::current_exception()));
}

TestResult DebugService::inspectProviderState(const UserProvider& user) const {
    try {
        const UserProfile& p = user.profile();
        ordered_json profile = ordered_json::object();
        profile["nickname"] = str(p.nickname);
        profile["weight"] = p.weight;
        profile["dailyGoalMl"] = p.dailyGoalMl;
        profile["wakeTime"] = str(p.wakeTime);
        profile["bedTime"] = str(p.bedTime);
        profile["reminderIntervalMin"] = p.reminderIntervalMin;
        profile["reminderStyle"] = str(p.reminderStyle);
        profile["notificationsEnabled"] = p.notificationsEnabled;
        profile["onboardingCompleted"] = p.onboardingCompleted;

        ordered_json logs = ordered_json::array();
        // The drinks are fetched once, so logsCount and the logs array describe the same list.
        const auto todayLogs = user.logs();
        for (const auto& log : todayLogs) {
            ordered_json entry = ordered_json::object();
            entry["time"] = str(log.time);
            entry["ml"] = log.ml;
            entry["icon"] = str(log.icon);
            logs.push_back(std::move(entry));
        }
        // Day numbers as texts: JSON object keys.
        ordered_json hits = ordered_json::object();
        const auto monthly = user.monthlyHits();
        for (auto it = monthly.cbegin(); it != monthly.cend(); ++it) hits[std::to_string(it.key())] = it.value();

        ordered_json state = ordered_json::object();
        state["profile"] = std::move(profile);
        state["todayMl"] = user.todayMl();
        state["progress"] = user.progress();
        state["remainingMl"] = user.remainingMl();
        state["streakDays"] = user.streakDays();
        state["logsCount"] = todayLogs.size();
        state["logs"] = std::move(logs);
        state["monthlyHits"] = std::move(hits);
        // Serialising stays inside the try because dump can throw, for instance on text that is
        // not valid UTF-8.
        return result(TestStatus::success, QStringLiteral("Provider状态正常"), QString::fromStdString(state.dump(2)));
    } catch (...) {
        return failure(QStringLiteral("获取状态失败"));
    }
}

TestResult DebugService::dumpAllPrefs() const {
    try {
        const PreferenceStore& prefs = core_.prefs();
        const QStringList keys = prefs.keys();
        ordered_json all = ordered_json::object();
        for (const QString& key : keys) {
            // The check comes before the value is read, so a credential never enters the JSON. Its
            // key is still listed and counted.
            if (isCredentialKey(key)) {
                all[str(key)] = str(kCredentialMask);
                continue;
            }
            const QVariant value = prefs.value(key);
            // This reference points into the object and is valid only until the next key is
            // inserted, so it must not be kept beyond this pass of the loop.
            ordered_json& slot = all[str(key)];
            switch (value.typeId()) {
                case QMetaType::QString: slot = str(value.toString()); break;
                case QMetaType::LongLong: slot = value.toLongLong(); break;
                case QMetaType::Double: slot = value.toDouble(); break;
                case QMetaType::Bool: slot = value.toBool(); break;
                case QMetaType::QStringList: {
                    slot = ordered_json::array();
                    for (const QString& item : value.toStringList()) slot.push_back(str(item));
                    break;
                }
                // A value of a type not listed above, a plain int for example, appears as null,
                // which keeps the key visible in the dump.
                default: slot = nullptr; break;
            }
        }
        return result(TestStatus::success, QStringLiteral("共 %1 个键值").arg(keys.size()),
                      QString::fromStdString(all.dump(2)));
    } catch (...) {
        return failure(QStringLiteral("导出失败"));
    }
}

}  // namespace tidelo

namespace tidelo {

nlohmann::ordered_json DebugService::getSyncStatus() const {
    const DrinkSyncService& sync = core_.drinkSync();
    const BackendApiService& api = core_.backendApi();
    nlohmann::ordered_json status = nlohmann::ordered_json::object();
    // Both branches are wrapped in ordered_json because the conditional operator needs one common
    // type for text and null.
    status["lastSyncAt"] = sync.lastSyncAt() ? nlohmann::ordered_json(sync.lastSyncAt()->toString(Qt::ISODateWithMs).toStdString())
                                             : nlohmann::ordered_json(nullptr);
    status["pendingCount"] = sync.pendingCount();
    status["failedCount"] = sync.failedCount();
    status["isAuthenticated"] = api.isSignedIn();
    status["deviceId"] = api.deviceId() ? nlohmann::ordered_json(api.deviceId()->toStdString()) : nlohmann::ordered_json(nullptr);
    return status;
}

// An upload that returns something other than success does not stop the run: the monthly pull and
// the reload still follow, and the result is filed as info with the name of the outcome. An
// exception in one of the three steps skips the rest and gives a failure.
QCoro::Task<TestResult> DebugService::triggerManualSync(UserProvider& user) {
    DrinkSyncService& sync = core_.drinkSync();
    std::optional<TestResult> outcome;
    try {
        const SyncResult synced = co_await sync.syncPendingQueue();
        co_await sync.syncMonthlyLogs();
        co_await user.loadProfile();
        // The counts are read after all three awaits, so they show the queue as the whole run left
        // it.
        outcome = result(synced == SyncResult::success ? TestStatus::success : TestStatus::info,
                         QStringLiteral("同步完成: ") + syncResultName(synced),
                         QStringLiteral("待同步: %1, 失败: %2").arg(sync.pendingCount()).arg(sync.failedCount()));
    } catch (...) {
        outcome = failure(QStringLiteral("同步失败"));
    }
    co_return *outcome;
}

}  // namespace tidelo
