/*
 * Runs the actions of the debug page and holds the state it shows. A named action is looked up in
 * a fixed table, started on the debug service and awaited in a background task; its result goes to
 * the top of the log and the sync rows are read again. Actions are tracked by row label from
 * before they start until their result is in, so one row cannot run twice at once. The sync rows
 * also follow the user provider's signals, connected once the services are known.
 */
#include "features/debug/debug_controller.h"

#include <algorithm>

#include "models/profile_words.h"
#include "platform/clock.h"
#include "providers/user_provider.h"
#include "services/drink_sync_service.h"
#include "utils/background_tasks.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

// The styles setNotificationStyle accepts. The starting value of style_ is a literal in the header
// and is not checked against this list, so a change of labels concerns both.
const QStringList DebugController::kStyles = labels(kReminderStyles);

namespace {

// Wraps a result that is already there, so synchronous operations fit the table's Task type. The
// argument is evaluated before this coroutine exists, so a throw from it leaves op->start and is
// caught in run, not in runTask.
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
    // Reached only by a value outside the enum. Leaving out a default case lets the compiler warn
    // when a new status is not handled.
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

// Leaves every service pointer null. The QML engine sets the required properties afterwards and
// then calls componentComplete, which is the first point where start may use them.
DebugController::DebugController(QObject* parent) : QObject(parent) {}

DebugController::DebugController(UserProvider& user, DebugService& debug, DrinkSyncService& drinkSync,
                                 Clock& clock, BackgroundTasks& tasks, QObject* parent)
    : QObject(parent), user_(&user), debug_(&debug), drinkSync_(&drinkSync), clock_(&clock), tasks_(&tasks) {
    start();
}

// Meant to run once per object: a second call would connect the signals again, and refreshSync
// would then run twice for each of them.
void DebugController::start() {
    // A drink recorded anywhere, or a sync pass, may change the queue counts.
    connect(user_, &UserProvider::intakeChanged, this, &DebugController::refreshSync);
    connect(user_, &UserProvider::synced, this, &DebugController::refreshSync);
    platformRows_ = readPlatformRows(*debug_);
    emit platformRowsChanged();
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

// An unknown or unchanged style is ignored without a signal, so style_ keeps its last accepted
// value.
void DebugController::setNotificationStyle(const QString& style) {
    if (style == style_ || !kStyles.contains(style)) return;
    style_ = style;
    emit notificationStyleChanged();
}

QString DebugController::runtimeText(const QString& value) {
    if (value.isEmpty()) return QStringLiteral("-");
    // A text of exactly 30 characters stays whole; one of 31 becomes its first 30 plus the
    // ellipsis.
    if (value.size() > kMaxRuntimeChars) return value.left(kMaxRuntimeChars) + QStringLiteral("…");
    return value;
}

QVariantList DebugController::readPlatformRows(DebugService& debug) {
    const nlohmann::ordered_json info = debug.platformInfo();
    const auto text = [&](const char* key) {
        // The contains check has to come first, because operator[] on a const json object must not
        // be given a missing key. Missing and non-string values both give an empty text, which
        // only the Qt version row turns into "-".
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
    QVariantList rows;
    QVariantList failed;
    try {
        DrinkSyncService& sync = *drinkSync_;
        const auto& last = sync.lastSyncAt();
        rows = {row(QStringLiteral("lastSyncAt"), QStringLiteral("最后同步"),
                    last ? last->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("从未")),
                row(QStringLiteral("pendingCount"), QStringLiteral("待同步"),
                    QStringLiteral("%1 条").arg(sync.pendingCount())),
                row(QStringLiteral("failedCount"), QStringLiteral("失败"),
                    QStringLiteral("%1 条").arg(sync.failedCount()))};
        const QTimeZone zone = clock_->timeZone();
        for (const PendingLogItem& item : sync.failedItems()) {
            const QDateTime at = QDateTime::fromString(item.loggedAt, Qt::ISODateWithMs);
            // The stored time is shown in the clock's zone: 23:30 UTC appears as 07:30 of the next
            // day at UTC+8. A text that does not parse is shown as stored.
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
    // Published on both paths. If the first read throws, the rows end up empty; if only the failed
    // items throw, the three count rows are already built and stay visible.
    syncRows_ = rows;
    failedDrinks_ = failed;
    emit syncChanged();
}

// The table is built on first use and never changed, so pointers to its entries stay valid while a
// task is running. The trailing true on clearAllData sets leadsToOnboarding.
const std::vector<DebugController::Operation>& DebugController::operations() {
    using Style = const QString&;
    static const std::vector<Operation> table = {
        {QStringLiteral("checkNotificationPermission"),
         [](DebugService& d, UserProvider&, Style) { return d.checkNotificationPermission(); }},
        {QStringLiteral("showImmediateTestNotification"),
         [](DebugService& d, UserProvider&, Style style) { return d.showImmediateTestNotification(style); }},
        {QStringLiteral("scheduleTestReminders"),
         [](DebugService& d, UserProvider& u, Style) { return d.scheduleTestReminders(u.profile()); }},
        {QStringLiteral("cancelAllNotifications"),
         [](DebugService& d, UserProvider&, Style) { return d.cancelAllNotifications(); }},
        {QStringLiteral("addTestDrink"),
         [](DebugService& d, UserProvider& u, Style) { return d.addTestDrink(u); }},
        {QStringLiteral("resetTodayIntake"),
         [](DebugService& d, UserProvider& u, Style) { return d.resetTodayIntake(u); }},
        {QStringLiteral("triggerManualSync"),
         [](DebugService& d, UserProvider& u, Style) { return d.triggerManualSync(u); }},
        {QStringLiteral("inspectPendingQueue"),
         [](DebugService& d, UserProvider&, Style) { return ready(d.inspectPendingQueue()); }},
        {QStringLiteral("inspectFailedQueue"),
         [](DebugService& d, UserProvider&, Style) { return ready(d.inspectFailedQueue()); }},
        {QStringLiteral("retryFailedQueue"),
         [](DebugService& d, UserProvider&, Style) { return d.retryFailedQueue(); }},
        {QStringLiteral("clearFailedQueue"),
         [](DebugService& d, UserProvider&, Style) { return d.clearFailedQueue(); }},
        {QStringLiteral("dumpAllPrefs"),
         [](DebugService& d, UserProvider&, Style) { return ready(d.dumpAllPrefs()); }},
        {QStringLiteral("clearTodayData"),
         [](DebugService& d, UserProvider&, Style) { return ready(d.clearTodayData()); }},
        {QStringLiteral("clearAllData"),
         [](DebugService& d, UserProvider& u, Style) { return d.clearAllData(u); }, true},
    };
    return table;
}

const DebugController::Operation* DebugController::findOperation(const QString& name) {
    const auto& table = operations();
    const auto it =
        std::find_if(table.begin(), table.end(), [&](const Operation& op) { return op.name == name; });
    return it == table.end() ? nullptr : &*it;
}

bool DebugController::run(const QString& label, const QString& operation) {
    // The key is the row label, not the operation, so two rows with different labels may run the
    // same operation at the same time.
    if (running_.contains(label)) return false;
    const Operation* op = findOperation(operation);
    if (!op) {
        log::line(QStringLiteral("DebugScreen: unknown operation %1").arg(operation));
        return false;
    }
    // Marked before the operation starts: it may finish without ever waiting.
    running_.insert(label);
    emit runningChanged();
    std::optional<QCoro::Task<TestResult>> task;
    std::exception_ptr error;
    try {
        task = op->start(*debug_, *user_, style_);
    } catch (...) {
        error = std::current_exception();
    }
    // A start that threw still goes through runTask as a failed result. Returning here instead
    // would leave the label in running_ and block its row; run therefore returns true in this case
    // too.
    if (error)
        task = ready(TestResult{TestStatus::failure, QStringLiteral("执行失败"), describeException(error),
                                clock_->now()});
    // QCoro tasks run eagerly, so an operation that never suspends has already filed its result by
    // the time run returns.
    tasks_->start(runTask(label, op, std::move(*task)), QStringLiteral("Debug ") + op->name);
    return true;
}

QCoro::Task<void> DebugController::runTask(QString label, const Operation* operation,
                                           QCoro::Task<TestResult> task) {
    // The page may be destroyed during the await. Members are touched only after self is checked;
    // the label is a copy in the coroutine frame, and operation points into the static table.
    QPointer<DebugController> self(this);
    // Long-lived: used after an await even when the page has gone.
    Clock& clock = *clock_;
    std::optional<TestResult> outcome;
    try {
        outcome = co_await std::move(task);
    } catch (...) {
        // The operations report their own failures; anything that still escapes is filed too.
        outcome = TestResult{TestStatus::failure, QStringLiteral("执行失败"),
                             describeException(std::current_exception()), clock.now()};
    }
    if (!self) co_return;
    running_.remove(label);
    emit runningChanged();
    add(*outcome);
    refreshSync();
    // Emitted last, when the label is released and the result is filed, since this signal takes
    // the user away from the page.
    if (operation->leadsToOnboarding && outcome->status == TestStatus::success) emit resetSucceeded();
}

// Bypasses running_ and runTask, so it works while other actions are in progress.
void DebugController::inspectState() {
    add(debug_->inspectProviderState(*user_));
}

// Leaves running_ alone: an action still in progress files its result into the emptied log.
void DebugController::clearResults() {
    if (results_.isEmpty()) return;
    results_.clear();
    emit resultsChanged();
}

// Nothing else adds to the log, and only clearResults shortens it.
void DebugController::add(const TestResult& result) {
    results_.prepend(result);
    emit resultsChanged();
}

}  // namespace tidelo
