/*
 * Backs the debug screen: it starts test operations by name, keeps their results, and publishes
 * platform and sync queue data as rows. setServices must supply the services first; until then
 * run() refuses and the row getters have nothing to read. An operation goes from run() through
 * start(), which picks the service call, to runTask(), which awaits it, frees its label, files the
 * result and refreshes the sync rows. Failures on this path are turned into results, so they show
 * up in the list like any other outcome.
 */
#include "features/debug/debug_controller.h"

#include "models/profile_words.h"
#include "platform/clock.h"
#include "services/drink_sync_service.h"
#include "utils/background_tasks.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

const QStringList DebugController::kStyles = labels(kReminderStyles);

namespace {

// Wraps a result that already exists in a task, so that synchronous operations can take the same
// path as asynchronous ones.
QCoro::Task<TestResult> ready(TestResult result) {
    co_return result;
}

QString statusName(TestStatus status) {
    switch (status) {
        case TestStatus::success:
            return QStringLiteral("success");
        case TestStatus::failure:
            return QStringLiteral("failure");
        case TestStatus::info:
            return QStringLiteral("info");
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets the
    // compiler warn when a new status is not handled.
    return QStringLiteral("info");
}

QString statusMark(TestStatus status) {
    switch (status) {
        case TestStatus::success:
            return QStringLiteral("✅");
        case TestStatus::failure:
            return QStringLiteral("❌");
        case TestStatus::info:
            return QStringLiteral("ℹ️");
    }
    return QStringLiteral("ℹ️");
}

QVariantMap row(const QString& key, const QString& caption, const QString& value) {
    return {
        {QStringLiteral("key"), key}, {QStringLiteral("caption"), caption}, {QStringLiteral("value"), value}};
}

}  // namespace

DebugController::DebugController(QObject* parent) : QObject(parent) {}

void DebugController::setServices(AppServices* services) {
    if (services_ == services) return;
    // The old provider's connections go first, otherwise its signals would keep refreshing this
    // controller after the switch. Only the handles stored here are disconnected, so connections
    // made elsewhere stay.
    for (const auto& connection : userConnections_) disconnect(connection);
    userConnections_.clear();
    services_ = services;
    userProvider_ = services ? &services->user() : nullptr;
    // A drink recorded anywhere, or a sync pass, may change the queue counts.
    if (userProvider_) {
        userConnections_ = {
            connect(userProvider_.data(), &UserProvider::intakeChanged, this, &DebugController::refreshSync),
            connect(userProvider_.data(), &UserProvider::synced, this, &DebugController::refreshSync)};
    }
    emit servicesChanged();
    // Fills the rows for the new services straight away instead of waiting for the first signal.
    // With null services the call returns without emitting.
    refreshSync();
}

QVariantList DebugController::results() const {
    QVariantList out;
    out.reserve(results_.size());
    for (const TestResult& r : results_) {
        out.append(QVariantMap{{QStringLiteral("status"), statusName(r.status)},
                               {QStringLiteral("mark"), statusMark(r.status)},
                               {QStringLiteral("message"), r.message},
                               {QStringLiteral("detail"), r.detail.value_or(QString())},
                               {QStringLiteral("time"), r.formattedTime()}});
    }
    return out;
}

void DebugController::setNotificationStyle(const QString& style) {
    // An unknown style is ignored, so style_ changes only to an entry of kStyles.
    if (style == style_ || !kStyles.contains(style)) return;
    style_ = style;
    emit notificationStyleChanged();
}

QString DebugController::runtimeText(const QString& value) {
    if (value.isEmpty()) return QStringLiteral("-");
    // The ellipsis comes on top of the limit, so a shortened text is one character longer than
    // kMaxRuntimeChars.
    if (value.size() > kMaxRuntimeChars) return value.left(kMaxRuntimeChars) + QStringLiteral("…");
    return value;
}

QVariantList DebugController::platformRows() const {
    if (!services_) return {};
    const nlohmann::ordered_json info = services_->debug().platformInfo();
    // Gives an empty string for a key that is absent or not text. The contains() test has to come
    // first: `info` is const, and operator[] on a const JSON object requires the key to exist.
    const auto text = [&](const char* key) {
        return info.contains(key) && info[key].is_string()
                   ? QString::fromStdString(info[key].get<std::string>())
                   : QString();
    };
    return {
        row(QStringLiteral("platform"), QStringLiteral("平台"), text("platform")),
        row(QStringLiteral("osVersion"), QStringLiteral("系统版本"), text("osVersion")),
        row(QStringLiteral("qtVersion"), QStringLiteral("Qt 版本"), runtimeText(text("qtVersion"))),
        row(QStringLiteral("isWeb"), QStringLiteral("是否 Web"), text("isWeb")),
        row(QStringLiteral("kernel"), QStringLiteral("内核"), text("kernel")),
        row(QStringLiteral("cpuArchitecture"), QStringLiteral("CPU 架构"), text("cpuArchitecture")),
        row(QStringLiteral("notificationBackend"), QStringLiteral("通知服务"), text("notificationBackend")),
        row(QStringLiteral("dataDir"), QStringLiteral("数据目录"), text("dataDir")),
        row(QStringLiteral("storeSize"), QStringLiteral("数据库大小"), text("storeSize")),
        row(QStringLiteral("schemaVersion"), QStringLiteral("数据库版本"), text("schemaVersion")),
    };
}

void DebugController::refreshSync() {
    if (!services_) return;
    // Both lists are built locally and published together at the end, so a listener of syncChanged
    // never sees new counts beside old items.
    QVariantList rows;
    QVariantList failed;
    try {
        DrinkSyncService& sync = services_->drinkSync();
        const auto& last = sync.lastSyncAt();
        rows = {row(QStringLiteral("lastSyncAt"), QStringLiteral("最后同步"),
                    last ? last->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("从未")),
                row(QStringLiteral("pendingCount"), QStringLiteral("待同步"),
                    QStringLiteral("%1 条").arg(sync.pendingCount())),
                row(QStringLiteral("failedCount"), QStringLiteral("失败"),
                    QStringLiteral("%1 条").arg(sync.failedCount()))};
        const QTimeZone zone = services_->clock().timeZone();
        for (const PendingLogItem& item : sync.failedItems()) {
            const QDateTime at = QDateTime::fromString(item.loggedAt, Qt::ISODateWithMs);
            failed.append(QVariantMap{
                {QStringLiteral("time"),
                 at.isValid() ? at.toTimeZone(zone).toString(QStringLiteral("MM-dd HH:mm")) : item.loggedAt},
                {QStringLiteral("icon"), item.icon},
                {QStringLiteral("description"), item.description},
                {QStringLiteral("ml"), item.ml},
                {QStringLiteral("retryCount"), item.retryCount}});
        }
    } catch (...) {
        // A damaged queue entry: the counts stay readable through the log action, which reports it.
        log::line(QStringLiteral("DebugScreen: reading the sync state failed: %1")
                      .arg(describeException(std::current_exception())));
    }
    // Also runs after a failure, with whatever was read by then. If only the failed items could
    // not be read, the three count rows are still published; if a count could not be read, the
    // rows are empty.
    syncRows_ = rows;
    failedDrinks_ = failed;
    emit syncChanged();
}

// Maps an operation name to its service call; nullopt means the name is unknown. Calls wrapped in
// ready() do their work right here, before a task exists, so their exceptions leave this function
// directly. Exceptions inside a coroutine surface later, when its task is awaited.
std::optional<QCoro::Task<TestResult>> DebugController::start(DebugService& debug, UserProvider& user,
                                                              const QString& operation,
                                                              const QString& style) {
    if (operation == QLatin1String("checkNotificationPermission")) return debug.checkNotificationPermission();
    if (operation == QLatin1String("showImmediateTestNotification"))
        return debug.showImmediateTestNotification(style);
    if (operation == QLatin1String("scheduleTestReminders"))
        return debug.scheduleTestReminders(user.profile());
    if (operation == QLatin1String("cancelAllNotifications")) return debug.cancelAllNotifications();
    if (operation == QLatin1String("addTestDrink")) return debug.addTestDrink(user);
    if (operation == QLatin1String("resetTodayIntake")) return debug.resetTodayIntake(user);
    if (operation == QLatin1String("triggerManualSync")) return debug.triggerManualSync(user);
    if (operation == QLatin1String("inspectPendingQueue")) return ready(debug.inspectPendingQueue());
    if (operation == QLatin1String("inspectFailedQueue")) return ready(debug.inspectFailedQueue());
    if (operation == QLatin1String("retryFailedQueue")) return debug.retryFailedQueue();
    if (operation == QLatin1String("clearFailedQueue")) return debug.clearFailedQueue();
    if (operation == QLatin1String("dumpAllPrefs")) return ready(debug.dumpAllPrefs());
    if (operation == QLatin1String("clearTodayData")) return ready(debug.clearTodayData());
    if (operation == QLatin1String("clearAllData")) return debug.clearAllData(user);
    return std::nullopt;
}

bool DebugController::run(const QString& label, const QString& operation) {
    // The label, not the operation, is the lock: a second run under the same label is refused
    // until the first ends, while different labels may overlap.
    if (!services_ || !userProvider_ || running_.contains(label)) return false;
    // Marked before the operation starts: it may finish without ever waiting.
    running_.insert(label);
    emit runningChanged();
    std::optional<QCoro::Task<TestResult>> task;
    std::exception_ptr error;
    try {
        // Catches what the synchronous operations throw; without this the label would stay marked
        // as running.
        task = start(services_->debug(), *userProvider_, operation, style_);
    } catch (...) {
        error = std::current_exception();
    }
    // Nothing was started, so the mark is taken back and no result is filed.
    if (!task && !error) {
        running_.remove(label);
        emit runningChanged();
        log::line(QStringLiteral("DebugScreen: unknown operation %1").arg(operation));
        return false;
    }
    // The exception becomes a finished task with a failure result, so runTask() frees the label
    // and files the result as it does for the others.
    if (error)
        task = ready(TestResult{TestStatus::failure, QStringLiteral("执行失败"), describeException(error),
                                services_->clock().now()});
    services_->tasks().start(runTask(label, operation, std::move(*task)), QStringLiteral("Debug ") + operation);
    // True means the operation was accepted, not that it succeeded; the outcome arrives through
    // the results.
    return true;
}

// The strings and the task are taken by value because the coroutine can outlive the call in run(),
// whose arguments are references.
QCoro::Task<void> DebugController::runTask(QString label, QString operation, QCoro::Task<TestResult> task) {
    // The controller may be destroyed while the task is awaited; this pointer then becomes null.
    QPointer<DebugController> self(this);
    // Fetched before the wait so that the handler below can read the clock without touching a
    // member of a controller that may be gone. The services themselves must outlive the task.
    AppServices& services = *services_;
    std::optional<TestResult> outcome;
    try {
        outcome = co_await std::move(task);
    } catch (...) {
        // The operations report their own failures; anything that still escapes is filed too.
        outcome = TestResult{TestStatus::failure, QStringLiteral("执行失败"),
                             describeException(std::current_exception()), services.clock().now()};
    }
    // No member may be used between the wait and this check. When the controller is gone the
    // outcome is dropped.
    if (!self) co_return;
    // Removed before the signal, so a listener that reacts to runningChanged can start the same
    // label again.
    running_.remove(label);
    emit runningChanged();
    add(*outcome);
    refreshSync();
    // Emitted last, when the result is filed and the sync rows are fresh. A clearAllData that did
    // not succeed leaves only its result.
    if (operation == QLatin1String("clearAllData") && outcome->status == TestStatus::success)
        emit resetSucceeded();
}

void DebugController::inspectState() {
    if (!services_ || !userProvider_) return;
    // Runs synchronously and bypasses running_, so it works while other operations are in
    // progress.
    add(services_->debug().inspectProviderState(*userProvider_));
}

void DebugController::clearResults() {
    if (results_.isEmpty()) return;
    results_.clear();
    emit resultsChanged();
}

void DebugController::add(const TestResult& result) {
    // Newest first, which is the order results() hands on.
    results_.prepend(result);
    emit resultsChanged();
}

}  // namespace tidelo
