#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <nlohmann/json.hpp>
#include <QString>
#include <optional>

namespace tidelo {

class AppCore;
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
// It owns nothing: it reads what the other services own. Every operation reports its own failure
// as a `failure` result and never throws.
class DebugService {
public:
    explicit DebugService(AppCore& core);

    // The value that stands in for a credential in every dump.
    static const QString kCredentialMask;
    // Preference keys whose values are credentials (an earlier installation kept some there).
    static bool isCredentialKey(const QString& key);

    // Snapshot of the user controller as pretty JSON: profile, today, streak, logs, month.
    TestResult inspectProviderState(const UserProvider& user) const;
    // Every preference as pretty JSON (credentials masked); the message counts the keys.
    TestResult dumpAllPrefs() const;
    // lastSyncAt (ISO text or null), pendingCount, failedCount, isAuthenticated, deviceId.
    nlohmann::ordered_json getSyncStatus() const;
    // Queue upload, monthly pull, then a reload of the user's state; "同步完成: {result name}".
    QCoro::Task<TestResult> triggerManualSync(UserProvider& user);

private:
    TestResult result(TestStatus status, QString message, std::optional<QString> detail = std::nullopt) const;
    TestResult failure(const QString& message) const;

    AppCore& core_;
};

}  // namespace tidelo
