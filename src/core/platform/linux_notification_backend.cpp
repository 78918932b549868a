/*
 * Keeps scheduled notifications as rows of scheduled_notifications and shows them through the
 * notification server on the D-Bus connection it is given. Scheduling writes rows and then arms
 * one timer for the earliest due time. When it fires, deliverDue claims the due rows in a
 * transaction, passes them through the filter, sends them with notify and arms the timer again.
 * Two maps tie the app's ids to the server's: onScreen_ lets a new notification replace the one
 * before it, and shown_ leads the server's signals back to the notification they concern. Tasks
 * that wait on the bus must check that the backend still exists before they touch it again.
 */
#include "platform/linux_notification_backend.h"

#include <QCoroDBusPendingCall>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPointer>
#include <QTimeZone>
#include <algorithm>

#include "platform/app_identity.h"
#include "platform/clock.h"
#include "services/notification_service.h"
#include "storage/database.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The name the notification server shows as the sender.
const QString kAppName = QStringLiteral("润汀记");
// What a click on the notification itself reports (the freedesktop name for it).
const QString kDefaultActionLabel = QStringLiteral("打开润汀记");

// The freedesktop list of categories has none for a reminder; it asks an application to name its
// own with an "x-vendor." prefix. The servers that group or filter by category take these as
// they are; the desktop-entry hint ties the notification to the app (its name, icon and settings).
QVariantMap hintsFor(int id) {
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), identity::kDesktopEntry);
    // The care range is half open: kCareFirstId + 999 is still care, kCareFirstId + 1000 is a
    // reminder again.
    hints.insert(QStringLiteral("category"), id >= NotificationService::kCareFirstId && id < NotificationService::kCareFirstId + 1000
                                                 ? QStringLiteral("x-tidelo.care")
                                                 : QStringLiteral("x-tidelo.reminder"));
    // Normal urgency (a byte, as the protocol wants): a reminder to drink may wait its turn, and
    // servers let a critical one stay on screen until dismissed.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    return hints;
}

// readRows takes the columns by position (0 is id, 6 is due_ms), so this query and kSelectDue must
// list them in the same order.
constexpr const char* kSelectAll =
    "SELECT id, title, body, repeat, anchor_ms, zone, due_ms FROM scheduled_notifications ORDER BY due_ms, "
    "id";
constexpr const char* kSelectDue =
    "SELECT id, title, body, repeat, anchor_ms, zone, due_ms FROM scheduled_notifications "
    "WHERE due_ms <= ?1 ORDER BY due_ms, id";

QString describe(const QDBusMessage& reply) {
    return QStringLiteral("%1: %2").arg(reply.errorName(), reply.errorMessage());
}

// The error came from the bus, not from a notification server: nobody owns the name, the call
// timed out, or there is no bus at all.
bool answeredByNoServer(const QDBusMessage& reply) {
    // Decides which kind of NotificationError notify throws: noService for the cases listed here,
    // refused for the rest.
    switch (QDBusError(reply).type()) {
        case QDBusError::ServiceUnknown:
        case QDBusError::NoReply:
        case QDBusError::Timeout:
        case QDBusError::TimedOut:
        case QDBusError::NoServer:
        case QDBusError::Disconnected:
        case QDBusError::NoNetwork:
            return true;
        default:
            return false;
    }
}

}  // namespace

LinuxNotificationBackend::LinuxNotificationBackend(Database& database, Clock& clock, Options options,
                                                   QDBusConnection bus)
    : db_(database), clock_(clock), options_(options), bus_(std::move(bus)) {
    // One shot for each check: arm works out the next wait from the table every time, so a fixed
    // interval would be of no use.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &LinuxNotificationBackend::onTimer);
}

LinuxNotificationBackend::~LinuxNotificationBackend() = default;

// With `deliver` off neither this nor arm starts the timer, so the backend keeps the table without
// firing by itself. deliverDue does not look at the option.
QCoro::Task<void> LinuxNotificationBackend::initialize() {
    // The first check runs from the event loop, so start-up never waits on the session bus.
    if (options_.deliver) timer_.start(0);
    co_return;
}

// There is no permission to ask for here; the call only finds out whether a notification server
// answers, and what it says about itself is not read. Failure is a false result and a log line,
// not an exception. No member is used after the wait.
QCoro::Task<bool> LinuxNotificationBackend::requestPermission() {
    if (!bus_.isConnected()) {
        log::line(QStringLiteral("LinuxNotificationBackend: no session bus"));
        co_return false;
    }
    const QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetServerInformation"));
    const QDBusPendingCall pendingCall = bus_.asyncCall(call, int(options_.callTimeout.count()));
    const QDBusMessage reply = co_await pendingCall;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        log::line(
            QStringLiteral("LinuxNotificationBackend: no notification server: %1").arg(describe(reply)));
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> LinuxNotificationBackend::schedule(NotificationRequest request) {
    // The row must be written before arm reads the earliest due time, or a request due sooner than
    // the others would not shorten the wait.
    store(request);
    arm();
    co_return;
}

// Shared by schedule and replaceRange; it leaves the timer to them. Only a one-time request has to
// lie after now. A repeating one may have its first time in the past, since its due time is worked
// out from now.
void LinuxNotificationBackend::store(const NotificationRequest& request) {
    const QDateTime now = clock_.now();
    if (!request.when.isValid()) throw NotificationError(QStringLiteral("invalid notification time"));
    if (request.repeat == NotificationRepeat::None && request.when <= now) {
        throw NotificationError(
            QStringLiteral("one-time notification %1 is not in the future").arg(request.id));
    }
    const QDateTime due = request.repeat == NotificationRepeat::None
                              ? request.when
                              : nextOccurrence(request.when, request.repeat, now);
    // The anchor and the due time are kept apart: deliverDue moves due_ms forward, while anchor_ms
    // stays as the base for each later occurrence. The zone is stored too, because the
    // milliseconds alone give the moment but not the wall time it stood for.
    db_.prepare(
           "INSERT OR REPLACE INTO scheduled_notifications (id, title, body, repeat, anchor_ms, zone, "
           "due_ms) "
           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        .bind(1, request.id)
        .bind(2, request.title)
        .bind(3, request.body)
        .bind(4, repeatName(request.repeat))
        .bind(5, request.when.toMSecsSinceEpoch())
        .bind(6, QString::fromUtf8(request.when.timeZone().id()))
        .bind(7, due.toMSecsSinceEpoch())
        .run();
}

QCoro::Task<void> LinuxNotificationBackend::show(int id, QString title, QString body) {
    // Shown now, so nothing under this id is left to fire later.
    db_.prepare("DELETE FROM scheduled_notifications WHERE id = ?1").bind(1, id).run();
    co_await notify(id, std::move(title), std::move(body));
}

// Removes only the scheduled row; a notification already on screen stays there. The timer can stay
// as it is, since a check that finds nothing due just arms it again.
QCoro::Task<void> LinuxNotificationBackend::cancel(int id) {
    db_.prepare("DELETE FROM scheduled_notifications WHERE id = ?1").bind(1, id).run();
    co_return;
}

QCoro::Task<void> LinuxNotificationBackend::replaceRange(int first, int last,
                                                        std::vector<NotificationRequest> requests) {
    // Both ends of the range are included. Deleting and storing share a transaction, so another
    // process does not see the range emptied in between. store throws on a request it does not
    // accept, and then arm is not reached.
    db_.transaction([&] {
        db_.prepare("DELETE FROM scheduled_notifications WHERE id BETWEEN ?1 AND ?2").bind(1, first).bind(2, last).run();
        for (const NotificationRequest& request : requests) store(request);
    });
    arm();
    co_return;
}

QCoro::Task<void> LinuxNotificationBackend::cancelAll() {
    db_.exec("DELETE FROM scheduled_notifications");
    co_return;
}

// Reads everything into memory before returning, so deliverDue can delete and update rows without
// a query still stepping through the same table. Without `dueBy` it returns the whole schedule.
std::vector<LinuxNotificationBackend::Row> LinuxNotificationBackend::readRows(std::optional<qint64> dueBy) {
    std::vector<Row> rows;
    Statement statement = db_.prepare(dueBy ? kSelectDue : kSelectAll);
    if (dueBy) statement.bind(1, *dueBy);
    while (statement.next()) {
        QTimeZone zone(statement.text(5).toUtf8());
        // A zone id this system does not know falls back to the clock's zone: the anchor remains
        // the same moment, only its wall time may differ.
        if (!zone.isValid()) zone = clock_.timeZone();
        Row row;
        row.request.id = int(statement.integer(0));
        row.request.title = statement.text(1);
        row.request.body = statement.text(2);
        row.request.repeat = repeatFromName(statement.text(3));
        row.request.when = QDateTime::fromMSecsSinceEpoch(statement.integer(4), zone);
        row.dueMs = statement.integer(6);
        rows.push_back(std::move(row));
    }
    return rows;
}

QCoro::Task<std::vector<PendingNotification>> LinuxNotificationBackend::pending() {
    const QDateTime now = clock_.now();
    // The same limit as in deliverDue. With a grace of 600000 ms and now at 1000000, a row due at
    // 400000 still counts as deliverable and one due at 399999 as missed. Nothing is written here;
    // the rows change only when deliverDue claims them.
    const qint64 missedBefore = now.toMSecsSinceEpoch() - options_.grace.count();
    std::vector<PendingNotification> result;
    for (auto& row : readRows(std::nullopt)) {
        QDateTime next = QDateTime::fromMSecsSinceEpoch(row.dueMs, row.request.when.timeZone());
        if (row.dueMs < missedBefore) {
            // Missed while nothing was delivering: a one-time one will be dropped, a repeating
            // one fires next at its following occurrence.
            if (row.request.repeat == NotificationRepeat::None) continue;
            next = nextOccurrence(row.request.when, row.request.repeat, now);
        }
        result.push_back({std::move(row.request), next});
    }
    // The rows came ordered by due_ms, but a missed repeating one has just been given a later
    // time, so they are sorted again. Equal times keep the query's order.
    std::stable_sort(result.begin(), result.end(),
                     [](const auto& a, const auto& b) { return a.nextFire < b.nextFire; });
    co_return result;
}

QCoro::Task<int> LinuxNotificationBackend::deliverDue() {
    // The waits on the bus below return to the event loop, so a second call can arrive while the
    // first is still sending; it leaves the work to the first and reports 0.
    if (delivering_) co_return 0;
    delivering_ = true;
    QPointer<LinuxNotificationBackend> self(this);
    const QDateTime now = clock_.now();
    const qint64 nowMs = now.toMSecsSinceEpoch();
    std::vector<Row> toShow;
    std::vector<Row> missed;
    try {
        // Claimed in one write transaction: when the app and a command run at once, each due
        // notification is taken (and shown) by exactly one of them.
        db_.transaction([&] {
            for (auto& row : readRows(nowMs)) {
                if (row.request.repeat == NotificationRepeat::None) {
                    db_.prepare("DELETE FROM scheduled_notifications WHERE id = ?1")
                        .bind(1, row.request.id)
                        .run();
                } else {
                    // Counted from now rather than from the old due time, so a repeat that missed
                    // several occurrences is claimed once and not once for each of them.
                    const QDateTime next = nextOccurrence(row.request.when, row.request.repeat, now);
                    db_.prepare("UPDATE scheduled_notifications SET due_ms = ?2 WHERE id = ?1")
                        .bind(1, row.request.id)
                        .bind(2, next.toMSecsSinceEpoch())
                        .run();
                }
                if (nowMs - row.dueMs <= options_.grace.count()) {
                    toShow.push_back(std::move(row));
                } else {
                    log::line(
                        QStringLiteral("LinuxNotificationBackend: skipped missed notification %1 due %2")
                            .arg(row.request.id)
                            .arg(QDateTime::fromMSecsSinceEpoch(row.dueMs, row.request.when.timeZone())
                                     .toString(Qt::ISODate)));
                    missed.push_back(std::move(row));
                }
            }
        });
    } catch (...) {
        // Logged and not passed on, so that control still reaches the end, where delivering_ is
        // cleared and the timer armed.
        log::line(QStringLiteral("LinuxNotificationBackend: schedule check failed: %1")
                      .arg(describeException(std::current_exception())));
    }
    // Told after the transaction has ended, so whatever the handler does is not part of the claim.
    if (missed_) {
        for (const Row& row : missed)
            missed_(row.request, QDateTime::fromMSecsSinceEpoch(row.dueMs, row.request.when.timeZone()));
    }
    int shown = 0;
    for (auto& row : toShow) {
        try {
            // Asked at delivery, not when scheduling. The row is already claimed, so a one-time
            // notification held back here is gone and a repeating one waits for its next
            // occurrence.
            if (filter_ && !filter_(row.request)) {
                log::line(QStringLiteral("LinuxNotificationBackend: held back notification %1").arg(row.request.id));
                continue;
            }
            // A failure is logged and the loop goes on with the next row. The claim stands, so
            // this occurrence is not tried again.
            co_await notify(row.request.id, row.request.title, row.request.body);
            ++shown;
        } catch (...) {
            log::line(QStringLiteral("LinuxNotificationBackend: failed to show notification %1: %2")
                          .arg(row.request.id)
                          .arg(describeException(std::current_exception())));
        }
        // The backend may have been destroyed during the wait. `shown` lives in the coroutine's
        // frame and can still be returned, but another round would read filter_ from a dead
        // object.
        if (!self) co_return shown;
    }
    // Must be cleared before arm, which does nothing while it is set.
    delivering_ = false;
    arm();
    co_return shown;
}

QCoro::Task<void> LinuxNotificationBackend::notify(int id, QString title, QString body) {
    QPointer<LinuxNotificationBackend> self(this);
    const auto onScreen = onScreen_.find(id);
    // 0 asks the server for a new notification; a known server id asks it to replace that one in
    // place.
    const uint replaces = onScreen == onScreen_.end() ? 0u : onScreen->second;
    // The protocol takes a flat list of key and label in turn, the default action first and the
    // buttons after it.
    QStringList actions{kDefaultAction, kDefaultActionLabel};
    if (buttons_) {
        for (const NotificationButton& button : buttons_(id)) actions << button.key << button.label;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The order and the D-Bus types must match the Notify method, hence the unsigned `replaces`
    // and the explicit qint32. The final -1 leaves the display time to the server.
    call << kAppName << replaces << identity::kIconName << title << body << actions << hintsFor(id) << qint32(-1);
    const QDBusPendingCall pendingCall = bus_.asyncCall(call, int(options_.callTimeout.count()));
    const QDBusMessage reply = co_await pendingCall;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        throw NotificationError(QStringLiteral("notification server did not take notification %1: %2")
                                    .arg(id)
                                    .arg(describe(reply)),
                                answeredByNoServer(reply) ? NotificationError::Kind::noService
                                                          : NotificationError::Kind::refused);
    }
    if (self && !reply.arguments().isEmpty()) {
        const uint serverId = reply.arguments().constFirst().toUInt();
        // If id 5 was on screen as 41 and the server answers 42, the entry for 41 goes and both
        // maps move to 42. If it answers 41 again, the entry is overwritten with the new text.
        if (replaces != 0 && replaces != serverId) shown_.erase(replaces);
        onScreen_[id] = serverId;
        shown_[serverId] = Shown{id, title, body};
    }
}

void LinuxNotificationBackend::setActions(ButtonsFor buttons, ActionHandler handler) {
    buttons_ = std::move(buttons);
    actionHandler_ = std::move(handler);
    // May be called again to change the callbacks; the signals are connected once. Without a
    // handler or a bus following_ stays false, so a later call can still connect.
    if (following_ || !actionHandler_ || !bus_.isConnected()) return;
    following_ = true;
    // The server sends these to every client on the bus; onActionInvoked keeps only our own.
    if (!bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                      SLOT(onActionInvoked(uint, QString))) ||
        !bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                      SLOT(onNotificationClosed(uint, uint)))) {
        log::line(QStringLiteral("LinuxNotificationBackend: cannot follow notification buttons: %1")
                      .arg(bus_.lastError().message()));
    }
}

bool LinuxNotificationBackend::awaitsAnswer() const {
    if (!buttons_ || !actionHandler_) return false;
    // The buttons are asked for afresh, so the result follows what `buttons_` says now, not what
    // was sent. The default click alone does not count as waiting for an answer.
    return std::any_of(shown_.begin(), shown_.end(),
                       [this](const auto& entry) { return !buttons_(entry.second.id).empty(); });
}

void LinuxNotificationBackend::onActionInvoked(uint serverId, const QString& key) {
    const auto found = shown_.find(serverId);
    if (found == shown_.end() || !actionHandler_) return;
    // Put together before the handler runs: the handler may show or replace a notification, which
    // changes shown_ and could leave `found` invalid.
    const NotificationAction action{found->second.id, key, found->second.title, found->second.body};
    log::line(QStringLiteral("LinuxNotificationBackend: action %1 on notification %2").arg(key).arg(action.id));
    actionHandler_(action);
}

void LinuxNotificationBackend::onNotificationClosed(uint serverId, uint /*reason*/) {
    const auto found = shown_.find(serverId);
    if (found == shown_.end()) return;
    const auto onScreen = onScreen_.find(found->second.id);
    // Two overlapping sends for one id can leave 41 and 42 both in shown_ with onScreen_ at 42.
    // Closing 41 must then not make the app forget 42.
    if (onScreen != onScreen_.end() && onScreen->second == serverId) onScreen_.erase(onScreen);
    shown_.erase(found);
}

void LinuxNotificationBackend::arm() {
    if (!options_.deliver || delivering_) return;
    // The longest wait, also used when the table is empty or cannot be read. It bounds how late a
    // row added by another process, or a change of the system clock, is noticed.
    qint64 wait = options_.maxWait.count();
    try {
        Statement next = db_.prepare("SELECT MIN(due_ms) FROM scheduled_notifications");
        // MIN over an empty table still gives one row, holding NULL, so next() alone does not show
        // that something is scheduled.
        if (next.next() && !next.isNull(0)) {
            // With a longest wait of 60000 ms, a row due in 20000 waits 20000, one due in 90000
            // waits 60000 and is looked at again then, and one already overdue gives 0.
            wait = std::clamp<qint64>(next.integer(0) - clock_.nowMs(), 0, wait);
        }
    } catch (...) {
        log::line(QStringLiteral("LinuxNotificationBackend: schedule check failed: %1")
                      .arg(describeException(std::current_exception())));
    }
    timer_.start(std::chrono::milliseconds(wait));
}

void LinuxNotificationBackend::onTimer() {
    // Detached: the task keeps itself alive and checks that this backend still exists after
    // each wait on the bus.
    [](QPointer<LinuxNotificationBackend> self) -> QCoro::Task<void> {
        // `self` is a parameter because the coroutine's frame keeps its parameters; a capture
        // would belong to the temporary lambda, which is gone once the first wait returns to
        // onTimer.
        if (self) co_await self->deliverDue();
    }(QPointer<LinuxNotificationBackend>(this));
}

}  // namespace tidelo
