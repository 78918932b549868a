/*
 * Exposes the drink total, the goal and the reminder state on D-Bus and carries out calls that
 * change them. start() registers the object and records a baseline of property values; later,
 * provider signals, the calls and a timer lead to announceChanges, which sends only the
 * differences from that baseline. Recording a drink and reading the schedule run as coroutines in
 * the shared task runner, so they hold the object through a QPointer and test it again after
 * waiting.
 */
#include "app/app_bus_service.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMetaProperty>
#include <QPointer>

#include "app/tidelo_app.h"
#include "platform/app_identity.h"
#include "platform/clock.h"
#include "providers/user_provider.h"
#include "services/notification_service.h"
#include "services/reminder_actions.h"
#include "storage/preference_store.h"
#include "utils/background_tasks.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

namespace {

// With the offset fixed, Qt::ISODate writes it out, as in 2026-03-05T09:00:00+08:00, so a script
// needs no knowledge of the zone. An invalid time becomes the empty string that stands for none.
QString busTime(const QDateTime& at) {
    return at.isValid() ? at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODate) : QString();
}

}  // namespace

AppBusService::AppBusService(FrontServices services, Hooks hooks, QDBusConnection bus)
    : services_(services), hooks_(std::move(hooks)), bus_(std::move(bus)) {
    UserProvider& user = services_.user;
    connect(&user, &UserProvider::intakeChanged, this, &AppBusService::announceChanges);
    connect(&user, &UserProvider::profileChanged, this, [this] {
        announceChanges();
        refreshNextReminder();
    });
    // The schedule lives in the store and other processes change it too: read again each minute,
    // a moment after the reminder announced has fired, and after anything this object changes.
    refresh_.setSingleShot(true);
    // The timer fires once per start; refreshNextReminder starts it again at its end, which keeps
    // the cycle going. The first round comes from start().
    connect(&refresh_, &QTimer::timeout, this, &AppBusService::refreshNextReminder);
}

AppBusService::~AppBusService() {
    // Each flag is set only when its registration succeeded, so an object that failed to get the
    // name does not try to release it.
    if (ownsName_) bus_.unregisterService(identity::kAppId);
    if (registered_) bus_.unregisterObject(identity::kBusPath);
}

bool AppBusService::start(bool claimName) {
    if (!bus_.isConnected()) {
        log::line(QStringLiteral("AppBus: no session bus"));
        return false;
    }
    registered_ = bus_.registerObject(identity::kBusPath, this,
                                      QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAllProperties);
    if (!registered_) {
        log::line(QStringLiteral("AppBus: cannot register %1: %2").arg(identity::kBusPath, bus_.lastError().message()));
        return false;
    }
    // The baseline for later comparisons. NextReminder is left out because its value comes from an
    // asynchronous read: with no entry here it differs from any string, so the first
    // announceChanges sends it, even when empty.
    for (const char* name : {"TodayMl", "DailyGoalMl", "RemindersPausedUntil"})
        announced_.insert(QLatin1String(name), property(name));
    refreshNextReminder();
    // From here on the object stays registered and keeps refreshing, even if taking the name fails
    // and false is returned.
    if (!claimName) return true;
    ownsName_ = bus_.registerService(identity::kAppId);
    if (!ownsName_)
        log::line(QStringLiteral("AppBus: cannot take the name %1: %2").arg(identity::kAppId, bus_.lastError().message()));
    return ownsName_;
}

int AppBusService::todayMl() const {
    return services_.user.todayMl();
}

int AppBusService::dailyGoalMl() const {
    return services_.user.dailyGoalMl();
}

QString AppBusService::remindersPausedUntil() const {
    const Clock& clock = services_.clock;
    return busTime(ReminderActions::pausedUntil(services_.prefs,
                                                clock.now().toTimeZone(services_.notifications.timeZone())));
}

// The returned 0 never reaches the caller: record() either marks the reply as delayed and sends
// the day's total later, or sends an error, after which Qt ignores the return value.
int AppBusService::RecordDrink(int ml) {
    record(ml, QStringLiteral("喝水"), QStringLiteral("💧"));
    return 0;
}

int AppBusService::RecordCup(int number) {
    const QList<DrinkPreset> cups = services_.user.drinkPresets();
    // Cups are numbered from 1, so number 1 reads index 0, and with no cups every number is
    // refused.
    if (number < 1 || number > cups.size()) {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("没有第 %1 个杯子（共 %2 个）").arg(number).arg(cups.size()));
        return 0;
    }
    const DrinkPreset& cup = cups.at(number - 1);
    record(cup.ml, cup.name, cup.icon);
    return 0;
}

void AppBusService::record(int ml, QString description, QString icon) {
    if (ml < 1 || ml > 9999) {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("饮水量须在 1 到 9999 毫升之间：%1").arg(ml));
        return;
    }
    setDelayedReply(true);
    // The same call as a tap on a cup: stored, then uploaded or queued. Parameters by value: the
    // task outlives this call.
    const auto answer = [](QPointer<AppBusService> self, QDBusConnection bus, QDBusMessage call, int ml,
                           QString description, QString icon) -> QCoro::Task<void> {
        if (!self) co_return;
        UserProvider& user = self->services_.user;
        try {
            co_await user.addDrink(ml, std::move(description), std::move(icon));
        } catch (...) {
            const QString why = describeException(std::current_exception());
            log::line(QStringLiteral("AppBus: RecordDrink %1 failed: %2").arg(ml).arg(why));
            bus.send(call.createErrorReply(QDBusError::Failed, why));
            co_return;
        }
        log::line(QStringLiteral("AppBus: recorded %1 ml").arg(ml));
        // The object may have gone during the wait. The drink is stored by then, so the caller
        // still gets a success reply, with 0 in place of the total.
        bus.send(call.createReply(self ? QVariant(self->todayMl()) : QVariant(0)));
    };
    // connection() and message() are valid only while Qt is delivering the call, so both are
    // copied into the task now. The lambda captures nothing, since the closure itself ends with
    // this function while the coroutine may still be running.
    services_.tasks.start(answer(this, connection(), message(), ml, std::move(description), std::move(icon)),
                          QStringLiteral("AppBus: RecordDrink"));
}

void AppBusService::ShowWindow(const QString& page) {
    if (!page.isEmpty() && !TideloApp::pageNames().contains(page)) {
        sendErrorReply(QDBusError::InvalidArgs,
                       QStringLiteral("没有这个页面：%1（可用 %2）").arg(page, TideloApp::pageNames().join(QStringLiteral("、"))));
        return;
    }
    log::line(QStringLiteral("AppBus: show the window on %1").arg(page.isEmpty() ? QStringLiteral("its page") : page));
    if (hooks_.showWindow) hooks_.showWindow(page);
}

void AppBusService::PauseReminders(int minutes) {
    if (minutes < 1 || minutes > 7 * 24 * 60) {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("暂停时长须在 1 分钟到 7 天之间：%1").arg(minutes));
        return;
    }
    const QDateTime until = services_.clock.now().addSecs(qint64(minutes) * 60);
    try {
        // Kept as an absolute instant, so a change of time zone does not move the end of the
        // pause. If storing fails, the caller gets the error and nothing is announced.
        services_.prefs.setInt(ReminderActions::kPausedUntilKey, until.toMSecsSinceEpoch());
    } catch (...) {
        sendErrorReply(QDBusError::Failed, describeException(std::current_exception()));
        return;
    }
    log::line(QStringLiteral("AppBus: reminders paused until %1").arg(until.toString(Qt::ISODate)));
    // Announces the new pause at once; NextReminder follows when the asynchronous read below has
    // finished.
    announceChanges();
    refreshNextReminder();
}

void AppBusService::ResumeReminders() {
    try {
        services_.prefs.remove(ReminderActions::kPausedUntilKey);
    } catch (...) {
        sendErrorReply(QDBusError::Failed, describeException(std::current_exception()));
        return;
    }
    log::line(QStringLiteral("AppBus: reminders resumed"));
    announceChanges();
    refreshNextReminder();
}

void AppBusService::announceChanges() {
    if (!registered_) return;
    QVariantMap changed;
    // Starting at propertyOffset() skips objectName, which QObject declares. A property added to
    // this class is picked up without a change here.
    for (int i = metaObject()->propertyOffset(); i < metaObject()->propertyCount(); ++i) {
        const QMetaProperty p = metaObject()->property(i);
        const QVariant now = p.read(this);
        if (announced_.value(QLatin1String(p.name())) != now) changed.insert(QLatin1String(p.name()), now);
    }
    if (changed.isEmpty()) return;
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) announced_.insert(it.key(), it.value());
    QDBusMessage signal = QDBusMessage::createSignal(identity::kBusPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The last argument lists properties invalidated without a value; it is empty because each
    // changed value is sent along.
    signal << identity::kBusInterface << changed << QStringList();
    bus_.send(signal);
}

void AppBusService::refreshNextReminder() {
    const auto read = [](QPointer<AppBusService> self) -> QCoro::Task<void> {
        if (!self) co_return;
        NotificationService& notifications = self->services_.notifications;
        const std::vector<PendingNotification> pending = co_await notifications.pending();
        if (!self) co_return;
        const QDateTime now = self->services_.clock.now().toTimeZone(notifications.timeZone());
        const QDateTime paused = ReminderActions::pausedUntil(self->services_.prefs, now);
        QDateTime next;
        // The first match is the earliest, so the loop stops there. During a pause until 15:00, a
        // reminder at 14:30 is passed over and one at exactly 15:00 counts. With no match, next
        // stays invalid.
        for (const PendingNotification& item : pending) {
            // A paused reminder is not coming; the schedule is ordered by time.
            if (!ReminderActions::isReminder(item.request.id) || (paused.isValid() && item.nextFire < paused)) continue;
            next = item.nextFire.toTimeZone(now.timeZone());
            break;
        }
        self->nextReminder_ = busTime(next);
        self->announceChanges();
        // Due in 20 s: read again after 21 s, once it has fired. Due in 10 minutes, or none: after
        // 60 s. Overdue by 5 s: -4000 is raised to 1000 ms, so the timer never spins.
        const qint64 untilNext = next.isValid() ? std::clamp<qint64>(now.msecsTo(next) + 1000, 1000, 60'000) : 60'000;
        self->refresh_.start(std::chrono::milliseconds(untilNext));
    };
    services_.tasks.start(read(this), QStringLiteral("AppBus: next reminder"));
}

}  // namespace tidelo
