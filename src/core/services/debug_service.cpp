/*
 * Runs maintenance actions against the preferences, record boxes, sync queue, backend session and
 * notifications, and reports the outcome as a TestResult with a status, a headline and an optional
 * detail. Most actions hand a lambda to guarded (plain calls) or guardedTask (coroutines), which
 * turn an exception into a failure result. clearAllData and showImmediateTestNotification catch
 * for themselves because they build their failure text differently. getSyncStatus and platformInfo
 * return bare JSON and are not wrapped. Actions given a UserProvider work on the caller's object,
 * so it and this service must stay alive until the returned task has finished.
 */
#include "services/debug_service.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <QSysInfo>
#include <exception>

#include "ai/ai_config.h"
#include "models/json_fields.h"
#include "platform/autostart.h"
#include "platform/clock.h"
#include "platform/notification_backend.h"
#include "providers/user_provider.h"
#include "services/backend_api_service.h"
#include "services/drink_sync_service.h"
#include "services/notification_service.h"
#include "state/intake_store.h"
#include "state/state_dump.h"
#include "storage/boxes.h"
#include "storage/database.h"
#include "storage/object_store.h"
#include "storage/preference_store.h"
#include "storage/secure_store.h"
#include "utils/background_tasks.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

using jsonfield::str;

namespace {

// Indents by two spaces. dump throws on text that is not valid UTF-8, so call this inside a
// guarded body, as inspectPendingQueue does.
QString pretty(const nlohmann::ordered_json& json) {
    return QString::fromStdString(json.dump(2));
}

}  // namespace

// Filled in during static initialisation. The order between source files is not fixed, so the
// static initialisers of other files must not read it.
const QString DebugService::kCredentialMask = credentialMask();

// Fixed text, not assembled from the steps that ran: whoever changes what clearAllData clears has
// to change this list as well. clearAllData appends a line to a copy when the new sign-in fails.
const QString DebugService::kClearAllDetail = QStringLiteral(
    "已清空：用户档案、饮水记录、历史归档、健康档案、会话摘要、今日计划、自定义提醒、通知；已重置后端会话并尝"
    "试重新登录");

// Moving the bundle does not move what it refers to: the database, for one, is a reference in it
// and must outlive this service.
DebugService::DebugService(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

// The namespace qualifier is needed. Without it the name would resolve to this member, which would
// call itself without end.
bool DebugService::isCredentialKey(const QString& key) {
    return tidelo::isCredentialKey(key);
}

// The time is taken when the result is built, which for a long action is its end and not its
// start. It comes from the injected clock, so a replaced clock governs the stamps too.
TestResult DebugService::result(TestStatus status, QString message, std::optional<QString> detail) const {
    return TestResult{status, std::move(message), std::move(detail), services_.clock.now()};
}

// For bodies that finish before they return. A coroutine body belongs in guardedTask: its
// exception sits in the task until that is awaited, so this try block would not see it.
template <typename Body>
TestResult DebugService::guarded(const QString& failureMessage, Body body) const {
    try {
        return body();
    } catch (...) {
        return failure(failureMessage, std::current_exception());
    }
}

// Both parameters are taken by value because the coroutine can suspend and resume after the
// caller's temporaries are gone. References inside the body's captures are not prolonged by that;
// they remain the caller's duty.
template <typename Body>
QCoro::Task<TestResult> DebugService::guardedTask(QString failureMessage, Body body) const {
    // The body runs while this frame holds it, so what it captured lives as long as it runs.
    std::optional<TestResult> outcome;
    try {
        outcome = co_await body();
    } catch (...) {
        outcome = failure(failureMessage, std::current_exception());
    }
    // Either the body or the handler has filled the optional by now, so it can be dereferenced
    // without a check.
    co_return *outcome;
}

TestResult DebugService::failure(const QString& message, const std::exception_ptr& error) const {
    // C++ has no portable stack trace of a caught exception; the detail carries the error's text.
    return result(TestStatus::failure, message, describeException(error));
}

TestResult DebugService::inspectProviderState(const UserProvider& user, bool withDescriptions) const {
    return guarded(QStringLiteral("获取状态失败"), [&] {
        // The state is turned into JSON inside the body, so an error while building it also ends
        // as a failure result.
        return result(TestStatus::success, QStringLiteral("Provider状态正常"),
                      userStateJson(user, withDescriptions));
    });
}

TestResult DebugService::dumpAllPrefs() const {
    return guarded(QStringLiteral("导出失败"), [&] {
        const PreferenceStore& prefs = services_.prefs;
        // The count first: the dump reads the keys again.
        const qsizetype count = prefs.keys().size();
        QString all = preferencesJson(prefs);
        return result(TestStatus::success, QStringLiteral("共 %1 个键值").arg(count), std::move(all));
    });
}

// Throws to its caller, as nothing here catches; inspectPendingQueue calls it from within guarded.
// A missing sync time or device id is written as null instead of being left out, so the object has
// the same five members, in the same order, on every call.
nlohmann::ordered_json DebugService::getSyncStatus() const {
    const DrinkSyncService& sync = services_.drinkSync;
    const BackendApiService& api = services_.backendApi;
    nlohmann::ordered_json status = nlohmann::ordered_json::object();
    status["lastSyncAt"] =
        sync.lastSyncAt()
            ? nlohmann::ordered_json(sync.lastSyncAt()->toString(Qt::ISODateWithMs).toStdString())
            : nlohmann::ordered_json(nullptr);
    status["pendingCount"] = sync.pendingCount();
    status["failedCount"] = sync.failedCount();
    // Until the tokens have been read this answers from the session preference, so asking for the
    // status does not open the secure store. True means that a session is stored, not that the
    // backend would still accept it.
    status["isAuthenticated"] = api.isSignedIn();
    status["deviceId"] = api.deviceId() ? nlohmann::ordered_json(api.deviceId()->toStdString())
                                        : nlohmann::ordered_json(nullptr);
    return status;
}

QCoro::Task<TestResult> DebugService::triggerManualSync(UserProvider& user) {
    return guardedTask(QStringLiteral("同步失败"), [this, &user]() -> QCoro::Task<TestResult> {
        DrinkSyncService& sync = services_.drinkSync;
        // The status and headline come from this first step alone. If it returns something other
        // than success and the next two steps complete, the result is info; a throw from any of
        // the three gives a failure. The profile is loaded last so that it is read after both sync
        // steps, and the counts in the detail are read after all of them.
        const SyncResult synced = co_await sync.syncPendingQueue();
        co_await sync.syncMonthlyLogs();
        co_await user.loadProfile();
        co_return result(
            synced == SyncResult::success ? TestStatus::success : TestStatus::info,
            QStringLiteral("同步完成: ") + syncResultName(synced),
            QStringLiteral("待同步: %1, 失败: %2").arg(sync.pendingCount()).arg(sync.failedCount()));
    });
}

// ---- persistence ----------------------------------------------------------------------------------

QCoro::Task<TestResult> DebugService::clearAllData(UserProvider& user) {
    // Errors are kept in two grades. broken holds an exception that ended the sequence, while
    // problems collects steps that failed after the store was emptied and did not stop the later
    // ones.
    std::optional<TestResult> outcome;
    std::exception_ptr broken;
    QStringList problems;
    try {
        // Work that streams from the AI service or files what it heard stops first, so nothing
        // writes into the emptied store afterwards or keeps using a client that goes away.
        emit aboutToClearAllData();

        ObjectStore& objects = services_.objects;
        // The custom reminders may be unreadable (a box written by a newer build); they do not
        // hold up the reset. The other three boxes must be cleared, or nothing is.
        bool remindersOpen = true;
        try {
            objects.openBox(BoxNames::CustomReminders, TypeIds::CustomReminder);
        } catch (...) {
            remindersOpen = false;
            log::line(QStringLiteral("Debug clearAllData: custom_reminders not cleared: %1")
                          .arg(describeException(std::current_exception())));
        }
        // Opened ahead of the transaction: a box that cannot be opened throws to the outer handler
        // while preferences and records are still untouched.
        objects.openBox(BoxNames::MemoryFacts, TypeIds::MemoryFact);
        objects.openBox(BoxNames::SessionSummaries, TypeIds::SessionSummary);
        objects.openBox(BoxNames::TodayPlans, TypeIds::TodayPlan);
        // Preferences and records in one transaction: another process sees all of it or none.
        services_.database.transaction([&] {
            // The body of the transaction contains no co_await, and must not gain one: the commit
            // would then not wait for the rest of the work.
            services_.prefs.clear();
            DrinkOutbox(services_.prefs).clear();
            objects.clear(BoxNames::MemoryFacts);
            objects.clear(BoxNames::SessionSummaries);
            if (remindersOpen) objects.clear(BoxNames::CustomReminders);
            objects.clear(BoxNames::TodayPlans);
        });
        log::line(QStringLiteral("Debug clearAllData: store cleared"));

        // From here on the store is empty: every later step runs even when one fails, so what
        // this process holds in memory ends up matching it.
        SecureStore& secure = services_.secureStore;
        // Each removal has its own try block, so a failure on the first key still lets the other
        // two be attempted. These values live outside the database, so the transaction above could
        // neither remove them nor bring them back.
        for (const char* key : {BackendApiService::kAccessTokenKey, BackendApiService::kRefreshTokenKey,
                                AiConfig::kApiKeyName}) {
            try {
                co_await secure.remove(QString::fromLatin1(key));
            } catch (...) {
                problems << QStringLiteral("凭据 %1 未能删除：%2")
                                .arg(QString::fromLatin1(key), describeException(std::current_exception()));
            }
        }
        // The key kept in a file where there is no keychain is a credential like the others.
        if (const QString keyFile = AiConfig::keyFilePath(services_.prefs);
            QFileInfo::exists(keyFile) && !QFile::remove(keyFile))
            problems << QStringLiteral("凭据文件 %1 未能删除").arg(keyFile);
        try {
            co_await services_.notifications.cancelAll();
        } catch (...) {
            problems << QStringLiteral("通知未能取消：%1").arg(describeException(std::current_exception()));
        }
        // Starting at login belongs to the data just cleared (a fresh start asks nothing of it).
        if (!Autostart::removeFor(services_.dataDir))
            problems << QStringLiteral("开机自动启动项未能删除：%1").arg(Autostart::entryPath());
        // Has to follow the clearing of the preferences and come before the sign-in. It drops the
        // tokens still held in memory, which would otherwise count as a session, and re-reads the
        // base URL from the preferences as they now are.
        co_await services_.backendApi.resetLocalAuthState();
        // The queue behind these counters was emptied in the store, so the numbers in memory have
        // to follow.
        services_.drinkSync.resetInMemoryCounters();

        // Empty means that the sign-in worked; otherwise it holds the error text. It is kept apart
        // from problems because being offline does not make the reset a failure.
        QString signIn;
        try {
            co_await services_.backendApi.ensureAuthenticated();
        } catch (...) {
            const QString error = describeException(std::current_exception());
            log::line(QStringLiteral("Debug clearAllData: ensureAuthenticated failed: %1").arg(error));
            signIn = error;
        }

        // The controller forgets the old day and profile (it reads the empty store), then takes
        // the reset profile: defaults, onboarding not completed.
        user.reloadFromStore();
        user.updateProfile(UserProfile{});

        for (const QString& problem : problems)
            log::line(QStringLiteral("Debug clearAllData: %1").arg(problem));
        // Two failed removals, for example, give a failure whose detail has two lines, even though
        // the store itself is empty. With no problems but a failed sign-in the result is a
        // success, with one extra line in the detail.
        if (!problems.isEmpty()) {
            outcome = result(TestStatus::failure, QStringLiteral("重置失败"), problems.join(u'\n'));
        } else {
            QString detail = kClearAllDetail;
            if (!signIn.isEmpty()) detail += QStringLiteral("\n重新登录未成功（%1），将离线使用").arg(signIn);
            outcome =
                result(TestStatus::success, QStringLiteral("所有数据已完全清除，即将返回引导页"), detail);
        }
    } catch (...) {
        broken = std::current_exception();
    }
    // Reached when a step without its own handler threw, such as opening a required box or the
    // transaction. The exception pointer keeps the error alive beyond the catch block.
    if (broken) {
        log::line(QStringLiteral("Debug clearAllData failed: %1").arg(describeException(broken)));
        outcome = failure(QStringLiteral("重置失败"), broken);
    }
    co_return *outcome;
}

// Works on the store alone, through an IntakeStore made for this one call; the clock passed to it
// is the service's own. resetTodayIntake is the variant that passes on the daily goal and has the
// provider load again.
TestResult DebugService::clearTodayData() {
    return guarded(QStringLiteral("清除失败"), [&] {
        IntakeStore(services_.prefs, services_.clock).clearToday();
        return result(TestStatus::success, QStringLiteral("今日数据已清除"));
    });
}

// ---- sync -----------------------------------------------------------------------------------------

TestResult DebugService::inspectPendingQueue() const {
    return guarded(QStringLiteral("获取失败"), [&] {
        // Headline and detail are both taken from this one snapshot, so their counts cannot
        // disagree.
        const nlohmann::ordered_json status = getSyncStatus();
        return result(TestStatus::info,
                      QStringLiteral("待同步: %1, 失败: %2")
                          .arg(status["pendingCount"].get<int>())
                          .arg(status["failedCount"].get<int>()),
                      pretty(status));
    });
}

TestResult DebugService::inspectFailedQueue() const {
    return guarded(QStringLiteral("获取失败"), [&] {
        const QList<PendingLogItem> items = services_.drinkSync.failedItems();
        if (items.isEmpty()) return result(TestStatus::info, QStringLiteral("失败队列为空"));
        QStringList lines;
        for (const PendingLogItem& item : items) {
            // A stored time of 2026-03-05T01:30:00.000Z is shown as 2026-03-05 09:30 when the
            // clock's zone is UTC+8. Text that does not parse is shown as it was stored, so a
            // damaged entry still appears in the list.
            const QDateTime at = QDateTime::fromString(item.loggedAt, Qt::ISODateWithMs);
            const QString when =
                at.isValid()
                    ? at.toTimeZone(services_.clock.timeZone()).toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                    : item.loggedAt;
            QString line = QStringLiteral("%1  %2 %3 %4ml  已尝试 %5 次")
                               .arg(when, item.icon, item.description)
                               .arg(item.ml)
                               .arg(item.retryCount);
            if (!item.reason.isEmpty()) line += QStringLiteral("（%1）").arg(item.reason);
            lines << line;
        }
        return result(TestStatus::info, QStringLiteral("失败队列: %1 条").arg(items.size()),
                      lines.join(u'\n'));
    });
}

QCoro::Task<TestResult> DebugService::retryFailedQueue() {
    return guardedTask(QStringLiteral("重新上传失败"), [this]() -> QCoro::Task<TestResult> {
        DrinkSyncService& sync = services_.drinkSync;
        // Read before the retry, which changes the count. With three failed entries the headline
        // says 3 whatever becomes of them; the detail then gives the pending and failed counts as
        // they stand afterwards.
        const int failed = sync.failedCount();
        if (failed == 0) co_return result(TestStatus::info, QStringLiteral("失败队列为空"));
        const SyncResult synced = co_await sync.retryFailedQueue();
        co_return result(
            synced == SyncResult::success ? TestStatus::success : TestStatus::info,
            QStringLiteral("已重新上传 %1 条: %2").arg(failed).arg(syncResultName(synced)),
            QStringLiteral("待同步: %1, 失败: %2").arg(sync.pendingCount()).arg(sync.failedCount()));
    });
}

QCoro::Task<TestResult> DebugService::clearFailedQueue() {
    return guardedTask(QStringLiteral("清空失败"), [this]() -> QCoro::Task<TestResult> {
        co_await services_.drinkSync.clearFailedQueue();
        co_return result(TestStatus::success, QStringLiteral("失败队列已清空"));
    });
}

// ---- state ----------------------------------------------------------------------------------------

QCoro::Task<TestResult> DebugService::resetTodayIntake(UserProvider& user) {
    return guardedTask(QStringLiteral("清空失败"), [this, &user]() -> QCoro::Task<TestResult> {
        // The goal comes from the profile in memory, so it is read before the reload. The store is
        // written first and loaded second; the other way round, the provider would load the day as
        // it was before the reset.
        IntakeStore(services_.prefs, services_.clock).resetToday(user.profile().dailyGoalMl);
        co_await user.loadProfile();
        co_return result(TestStatus::success, QStringLiteral("今日饮水数据已清空"));
    });
}

QCoro::Task<TestResult> DebugService::addTestDrink(UserProvider& user) {
    return guardedTask(QStringLiteral("添加失败"), [this, &user]() -> QCoro::Task<TestResult> {
        // Goes through the provider's own addDrink instead of writing to the store directly. The
        // amount stands here and again in the headline text, so change both together.
        co_await user.addDrink(250, QStringLiteral("测试饮水"), QStringLiteral("🧪"));
        co_return result(TestStatus::success, QStringLiteral("已添加 250ml 测试饮水"),
                         QStringLiteral("当前总计: %1ml").arg(user.todayMl()));
    });
}

// ---- notifications --------------------------------------------------------------------------------

QCoro::Task<TestResult> DebugService::checkNotificationPermission() {
    return guardedTask(QStringLiteral("检查权限失败"), [this]() -> QCoro::Task<TestResult> {
        // A refusal is an ordinary answer and gets its own failure text. The message handed to
        // guardedTask appears when the request itself throws.
        const bool granted = co_await services_.notifications.requestPermission();
        co_return granted ? result(TestStatus::success, QStringLiteral("通知权限已授权"),
                                   QStringLiteral("可以正常发送通知"))
                          : result(TestStatus::failure, QStringLiteral("通知权限未授权"),
                                   QStringLiteral("请在系统设置中开启通知权限"));
    });
}

// Does not use guardedTask because its failure detail has two parts: the explanation from
// failureMessage, then the error's own text. The style is taken by value since it is read again
// after the suspension.
QCoro::Task<TestResult> DebugService::showImmediateTestNotification(QString style) {
    std::optional<TestResult> outcome;
    std::exception_ptr error;
    try {
        co_await services_.notifications.showTestNotification(style);
        outcome = result(TestStatus::success, QStringLiteral("已发送测试通知 (%1)").arg(style),
                         QStringLiteral("请查看系统通知栏"));
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // Why it could not be shown, in the user's words (no notification server, or refused),
        // then the platform's own text.
        log::line(QStringLiteral("Error showing test notification: %1").arg(describeException(error)));
        outcome = result(TestStatus::failure, QStringLiteral("发送通知失败"),
                         NotificationService::failureMessage(error) + u'\n' + describeException(error));
    }
    co_return *outcome;
}

QCoro::Task<TestResult> DebugService::scheduleTestReminders(UserProfile profile) {
    // The profile is moved into the lambda, so the call and the confirmation text use the same
    // copy even if the user's settings change while scheduling is suspended.
    return guardedTask(
        QStringLiteral("调度失败"), [this, profile = std::move(profile)]() -> QCoro::Task<TestResult> {
            co_await services_.notifications.scheduleReminders(
                profile.wakeTime, profile.bedTime, profile.reminderIntervalMin, profile.reminderStyle);
            co_return result(TestStatus::success, QStringLiteral("已调度7天提醒通知"),
                             QStringLiteral("时间范围: %1 ~ %2\n间隔: %3分钟\n风格: %4")
                                 .arg(profile.wakeTime, profile.bedTime)
                                 .arg(profile.reminderIntervalMin)
                                 .arg(profile.reminderStyle));
        });
}

QCoro::Task<TestResult> DebugService::cancelAllNotifications() {
    return guardedTask(QStringLiteral("取消失败"), [this]() -> QCoro::Task<TestResult> {
        co_await services_.notifications.cancelAll();
        co_return result(TestStatus::success, QStringLiteral("已取消所有调度通知"));
    });
}

// ---- platform -------------------------------------------------------------------------------------

nlohmann::ordered_json DebugService::platformInfo() const {
    using jsonfield::str;
#if defined(Q_OS_MACOS)
    const QString platform = QStringLiteral("macOS");
#elif defined(Q_OS_LINUX)
    const QString platform = QStringLiteral("Linux");
#elif defined(Q_OS_WIN)
    const QString platform = QStringLiteral("Windows");
#else
    const QString platform = QSysInfo::kernelType();
#endif
    // The platform flags are the texts "true" and "false", not JSON booleans, so a reader has to
    // compare strings.
    nlohmann::ordered_json info = nlohmann::ordered_json::object();
    info["platform"] = str(platform);
    info["osVersion"] = str(QSysInfo::prettyProductName());
    info["kernel"] = str(QSysInfo::kernelType() + u' ' + QSysInfo::kernelVersion());
    info["cpuArchitecture"] = str(QSysInfo::currentCpuArchitecture());
    info["isWeb"] = "false";
#if defined(Q_OS_ANDROID)
    info["isAndroid"] = "true";
#else
    info["isAndroid"] = "false";
#endif
#if defined(Q_OS_IOS)
    info["isIOS"] = "true";
#else
    info["isIOS"] = "false";
#endif
#if defined(Q_OS_MACOS)
    info["isMacOS"] = "true";
#else
    info["isMacOS"] = "false";
#endif
#if defined(Q_OS_WIN)
    info["isWindows"] = "true";
#else
    info["isWindows"] = "false";
#endif
#if defined(Q_OS_LINUX) && !defined(Q_OS_ANDROID)
    // Qt defines Q_OS_LINUX on Android as well; without the second condition both flags would read
    // "true" there.
    info["isLinux"] = "true";
#else
    info["isLinux"] = "false";
#endif
    // The Qt the process actually loaded, which may be newer than the one it was built with.
    info["qtVersion"] = qVersion();
    info["notificationBackend"] = str(services_.notificationBackend.name());
    info["dataDir"] = str(services_.dataDir);
    Database& db = services_.database;
    info["storeFile"] = str(db.path());
    // The file and its write-ahead log: committed data may still sit in the latter.
    const qint64 bytes = QFileInfo(db.path()).size() + QFileInfo(db.path() + QStringLiteral("-wal")).size();
    // A file that does not exist counts as 0 bytes, so a store without a log is just the size of
    // its main file: 4096 bytes give "4.0 kB (4096 字节)". Units are steps of 1024, and the C locale
    // keeps the format independent of the system language.
    info["storeSize"] =
        str(QStringLiteral("%1 (%2 字节)")
                .arg(QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat))
                .arg(bytes));
    // A schema version that cannot be read becomes "-", so the values gathered before it are still
    // returned.
    try {
        info["schemaVersion"] = std::to_string(db.schemaVersion());
    } catch (...) {
        info["schemaVersion"] = "-";
    }
    return info;
}

}  // namespace tidelo
