#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <optional>

#include "models/user_profile.h"
#include "utils/json.h"

namespace tidelo {

class BackendApiService;
class Clock;
class Database;
class DrinkSyncService;
class NotificationBackend;
class NotificationService;
class ObjectStore;
class PreferenceStore;
class SecureStore;
class UserProvider;

enum class TestStatus { success, failure, info };

// One line of the debug screen's output log.
struct TestResult {
    TestStatus status = TestStatus::info;
    QString message;
    std::optional<QString> detail;  // multi-line, often pretty JSON
    QDateTime timestamp;            // local

    // The timestamp as HH:MM:SS.
    QString formattedTime() const { return timestamp.toString(QStringLiteral("HH:mm:ss")); }
};

// Inspects and resets the application's state for the hidden debug screen and the command line.
// It owns nothing: it reads what the other services own, and every change of stored state goes
// through the store's own paths (the intake store for today's keys, one transaction for the full
// reset), so another process reading the same store sees the result. Every operation reports its
// own failure as a `failure` result and never throws.
class DebugService : public QObject {
    Q_OBJECT

public:
    struct Services {
        QString dataDir;
        Clock& clock;
        Database& database;
        PreferenceStore& prefs;
        ObjectStore& objects;
        SecureStore& secureStore;
        BackendApiService& backendApi;
        DrinkSyncService& drinkSync;
        NotificationBackend& notificationBackend;
        NotificationService& notifications;
    };
    explicit DebugService(Services services, QObject* parent = nullptr);

    // The value that stands in for a credential in every dump.
    static const QString kCredentialMask;
    // Preference keys whose values are credentials (an earlier installation kept some there).
    static bool isCredentialKey(const QString& key);
    // The success detail of the full reset.
    static const QString kClearAllDetail;

    // --- persistence
    // Everything: preferences, credentials, the four record boxes, the notification schedule, the
    // backend session; then a fresh device sign-in (its failure is only logged) and the profile
    // reset to its defaults with onboarding not completed.
    QCoro::Task<TestResult> clearAllData(UserProvider& user);
    // Removes today's three keys (a finished day found there is archived first).
    TestResult clearTodayData();
    // Every preference as pretty JSON (credentials masked); the message counts the keys.
    TestResult dumpAllPrefs() const;

    // --- sync
    // lastSyncAt (ISO text or null), pendingCount, failedCount, isAuthenticated, deviceId.
    nlohmann::ordered_json getSyncStatus() const;
    // "待同步: {n}, 失败: {m}" with the sync state as pretty JSON.
    TestResult inspectPendingQueue() const;
    // The drinks the backend refused too often, one line each, oldest first.
    TestResult inspectFailedQueue() const;
    // Puts the failed drinks back into the upload queue and uploads it.
    QCoro::Task<TestResult> retryFailedQueue();
    QCoro::Task<TestResult> clearFailedQueue();
    // Queue upload, monthly pull, then a reload of the user's state; "同步完成: {result name}".
    QCoro::Task<TestResult> triggerManualSync(UserProvider& user);

    // --- state
    // Snapshot of the user controller as pretty JSON: profile, today, streak, logs, month. The debug
    // screen's drinks carry time, amount and icon; the command line's state also their description.
    TestResult inspectProviderState(const UserProvider& user, bool withDescriptions = false) const;
    // Today's total and drinks back to zero (the keys stay, dated today), then a reload.
    QCoro::Task<TestResult> resetTodayIntake(UserProvider& user);
    // A 250 ml "测试饮水" recorded like any drink.
    QCoro::Task<TestResult> addTestDrink(UserProvider& user);

    // --- notifications
    QCoro::Task<TestResult> checkNotificationPermission();
    QCoro::Task<TestResult> showImmediateTestNotification(QString style);
    QCoro::Task<TestResult> scheduleTestReminders(UserProfile profile);
    QCoro::Task<TestResult> cancelAllNotifications();

    // --- platform
    // What this build runs on, as texts in display order: platform, osVersion, kernel,
    // cpuArchitecture, isWeb … isLinux, qtVersion, notificationBackend, dataDir, storeFile,
    // storeSize, schemaVersion.
    nlohmann::ordered_json platformInfo() const;

signals:
    // Emitted before the full reset clears anything: work that would write into the store or use
    // a client the reset invalidates (a streaming chat answer, a summary) stops now.
    void aboutToClearAllData();

private:
    TestResult result(TestStatus status, QString message, std::optional<QString> detail = std::nullopt) const;
    TestResult failure(const QString& message, const std::exception_ptr& error) const;
    // Every operation's one guard: the body's result, or whatever it throws as a `failure` result
    // with the operation's message. `guardedTask` keeps the body (a lambda returning a task) alive
    // until its task has finished, so the body may capture `this` and long-lived references; a
    // by-value parameter of the operation must be captured by value.
    template <typename Body>
    TestResult guarded(const QString& failureMessage, Body body) const;
    template <typename Body>
    QCoro::Task<TestResult> guardedTask(QString failureMessage, Body body) const;

    Services services_;
};

}  // namespace tidelo
