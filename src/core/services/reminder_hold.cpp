/*
 * Queues reminders that fall due while an enabled presence reason holds, and turns the queue into
 * a single notification once none holds. hold() and missed() fill the queue; the end of the last
 * reason starts a short timer, and release() empties it. Separately, wake-ups, clock or zone
 * changes and new drinks lead to startRelayout(), which schedules the periodic reminders again
 * from the profile. State changes are mirrored as JSON in the preference store, where readStatus()
 * can read them from another process. start() must run first for the status and the clock
 * baselines to exist.
 */
#include "services/reminder_hold.h"

#include <algorithm>
#include <cmath>

#include "models/json_fields.h"
#include "platform/clock.h"
#include "providers/user_provider.h"
#include "services/notification_service.h"
#include "services/reminder_actions.h"
#include "state/intake_days.h"
#include "state/intake_store.h"
#include "storage/preference_store.h"
#include "utils/background_tasks.h"
#include "utils/errors.h"
#include "utils/log.h"

#if defined(Q_OS_UNIX)
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tidelo {

// These texts name stored preferences; under a changed text a saved choice is not found and the
// default returns.
const QString ReminderHold::kPauseWhenAwayKey = QStringLiteral("reminders_pause_when_away");
const QString ReminderHold::kPauseWhenBusyKey = QStringLiteral("reminders_pause_when_busy");
const QString ReminderHold::kRestartAfterDrinkKey = QStringLiteral("reminders_restart_after_drink");
const QString ReminderHold::kIdleMinutesKey = QStringLiteral("reminders_idle_minutes");
const QString ReminderHold::kStatusKey = QStringLiteral("reminders_hold_status");

namespace {

// A switch as stored by the settings (a boolean) or by `tidelo config` on a key not yet stored
// (the text "true" or "false"); anything else is the default.
bool boolPref(const PreferenceStore& prefs, const QString& key, bool fallback) {
    try {
        const QVariant value = prefs.value(key);
        if (value.typeId() == QMetaType::Bool) return value.toBool();
        // QVariant::toBool() would read text such as "off" as true, so only the two exact words
        // count. "True" or "off" gives the fallback.
        if (value.typeId() == QMetaType::QString) {
            if (value.toString() == QLatin1String("true")) return true;
            if (value.toString() == QLatin1String("false")) return false;
        }
    } catch (...) {
        // An unreadable value: the default.
    }
    return fallback;
}

// After a wake-up, the delivery's next look at the schedule (at most 30 s later) finds what was
// slept through; this is how long such a find still counts as slept through.
constexpr qint64 kWokeWindowSecs = 120;
// A wall clock that moved this much more (or less) than the monotonic one was set, or the
// machine slept without anyone saying so.
constexpr qint64 kClockJumpMs = 90'000;

}  // namespace

ReminderHold::ReminderHold(PresenceMonitor& presence, NotificationBackend& backend,
                           NotificationService& notifications, UserProvider& user, PreferenceStore& prefs,
                           Clock& clock, BackgroundTasks& tasks, Options options)
    : presence_(presence),
      backend_(backend),
      notifications_(notifications),
      user_(user),
      prefs_(prefs),
      clock_(clock),
      tasks_(tasks),
      options_(options) {
    releaseTimer_.setSingleShot(true);
    connect(&releaseTimer_, &QTimer::timeout, this,
            [this] { tasks_.start(release(), QStringLiteral("ReminderHold: release")); });
    // Only the interval is set here; start() decides by options_.watchClock whether the timer
    // runs.
    clockTimer_.setInterval(options_.clockCheck);
    connect(&clockTimer_, &QTimer::timeout, this, &ReminderHold::checkClock);
    // Connected from construction on, so signals can arrive before start(); writeStatus() ignores
    // them until then.
    connect(&presence_, &PresenceMonitor::reasonsChanged, this, &ReminderHold::onReasonsChanged);
    connect(&presence_, &PresenceMonitor::sleepEnded, this, &ReminderHold::onSleepEnded);
    connect(&presence_, &PresenceMonitor::idleDetectionChanged, this, [this] {
        writeStatus();
        emit changed();
    });
    connect(&presence_, &PresenceMonitor::offeredChanged, this, &ReminderHold::writeStatus);
    connect(&user_, &UserProvider::intakeChanged, this, &ReminderHold::onIntakeChanged);
}

ReminderHold::~ReminderHold() {
    // An instance that was never started wrote no status, so it must not remove one that a running
    // app keeps under the same key.
    if (!started_) return;
    try {
        prefs_.remove(kStatusKey);
    } catch (...) {
        // The store is closing; the command line also checks that the writer still runs.
    }
}

// started_ is set first because writeStatus() at the end does nothing without it.
void ReminderHold::start() {
    started_ = true;
    presence_.setIdleMinutes(idleMinutes(prefs_));
    // The baseline for onIntakeChanged(): a drink already stored at start is not taken for a new
    // one.
    lastDrink_ = lastDrinkToday(prefs_, now());
    zoneId_ = QTimeZone::systemTimeZoneId();
    monotonic_.start();
    // Both clocks are noted together; checkClock() compares how far each has moved since this
    // pair.
    wallAtCheck_ = clock_.nowMs();
    monotonicAtCheck_ = 0;
    if (options_.watchClock) clockTimer_.start();
    // onReasonsChanged() sees only transitions, so a person who is already away at start is noted
    // here.
    awaySince_ = activeReasons() ? now() : QDateTime();
    writeStatus();
}

bool ReminderHold::pauseWhenAway(const PreferenceStore& prefs) {
    return boolPref(prefs, kPauseWhenAwayKey, true);
}
bool ReminderHold::pauseWhenBusy(const PreferenceStore& prefs) {
    return boolPref(prefs, kPauseWhenBusyKey, true);
}
bool ReminderHold::restartAfterDrink(const PreferenceStore& prefs) {
    return boolPref(prefs, kRestartAfterDrinkKey, false);
}

int ReminderHold::idleMinutes(const PreferenceStore& prefs) {
    try {
        // An integer from the settings, or a number written as text by `tidelo config`.
        const QVariant value = prefs.value(kIdleMinutesKey);
        bool ok = false;
        const qint64 minutes = value.toLongLong(&ok);
        // Text that is no number, or a value of another type, gives the default. Numbers out of
        // range are clamped: 0 becomes 1 and 600 becomes 240.
        if (ok && (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::QString))
            return int(std::clamp<qint64>(minutes, 1, 240));
    } catch (...) {
        // An unreadable value: the default.
    }
    return kDefaultIdleMinutes;
}

std::optional<QDateTime> ReminderHold::lastDrinkToday(const PreferenceStore& prefs, const QDateTime& now) {
    try {
        // The stored logs belong to the stored date. After midnight, before the day has rolled
        // over, they are yesterday's and must not count. `now` has to be in the reminders' zone,
        // since its date decides what today is.
        if (prefs.getString(IntakeStore::kTodayDate).value_or(QString()) !=
            IntakeStore::formatDate(now.date()))
            return std::nullopt;
        std::optional<QTime> latest;
        for (const DrinkLog& log : intake_records::readLogs(prefs, IntakeStore::kTodayLogs)) {
            const QTime time = QTime::fromString(log.time, QStringLiteral("HH:mm"));
            // A time later than now can remain after the clock was set back or the zone changed:
            // at 14:10 a log of 14:30 is passed over, so the result never lies in the future.
            if (!time.isValid() || time > now.time()) continue;
            // The logs are not assumed to be in order of time, so all are compared.
            if (!latest || time > *latest) latest = time;
        }
        if (!latest) return std::nullopt;
        return localWallTime(now.date(), *latest, now.timeZone());
    } catch (...) {
        // An unreadable day is no drink: the fixed grid stays.
        return std::nullopt;
    }
}

std::function<std::optional<QDateTime>(const QDateTime&)> ReminderHold::restartFromLastDrink(
    PreferenceStore& prefs) {
    // The function keeps a reference to the store, which must outlive it. The switch is read at
    // each call, so turning it on or off needs no new function.
    return [&prefs](const QDateTime& now) -> std::optional<QDateTime> {
        if (!restartAfterDrink(prefs)) return std::nullopt;
        return lastDrinkToday(prefs, now);
    };
}

QString ReminderHold::reasonText(PauseReasons reasons) {
    if (reasons & (PauseReasons(PauseReason::locked) | PauseReason::asleep))
        return QStringLiteral("屏幕已锁定");
    if (reasons & PauseReason::fullScreen) return QStringLiteral("全屏中");
    if (reasons & PauseReason::doNotDisturb) return QStringLiteral("勿扰模式");
    if (reasons & PauseReason::idle) return QStringLiteral("离开电脑");
    return {};
}

QString ReminderHold::sinceText(qint64 minutes) {
    QString span;
    if (minutes < 60) {
        // Zero and negative spans, as after a clock set back, read as 1 minute.
        span = QStringLiteral("%1 分钟").arg(std::max<qint64>(minutes, 1));
    } else {
        // Half hours: "2 小时", "2.5 小时".
        const double hours = std::round(double(minutes) / 30.0) / 2.0;
        // Format 'g' drops a trailing zero. 100 minutes: 100 / 30 = 3.33, rounded to 3, halved to
        // 1.5. 120 minutes gives "2", not "2.0".
        span = QStringLiteral("%1 小时").arg(hours, 0, 'g', 3);
    }
    return QStringLiteral("已经 %1没喝水了，先来一杯吧").arg(span);
}

// One unreadable field discards the whole status, since every parse error ends in the same catch.
std::optional<ReminderHold::Status> ReminderHold::readStatus(const PreferenceStore& prefs) {
    try {
        const std::optional<QString> text = prefs.getString(kStatusKey);
        if (!text) return std::nullopt;
        const ordered_json json = ordered_json::parse(text->toStdString());
#if defined(Q_OS_UNIX)
        // Written by an app that has since died (a crash leaves it behind).
        const qint64 pid = json.value("pid", qint64(0));
        // Signal 0 only asks whether the process exists. A refusal for lack of rights still means
        // it does, so only ESRCH counts as gone. Values of 0 or below would address process
        // groups, so they are rejected first.
        if (pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)) return std::nullopt;
#endif
        Status status;
        QStringList names;
        for (const auto& name : json.value("reasons", ordered_json::array()))
            names << QString::fromStdString(name.get<std::string>());
        status.reasons = pauseReasonsFromNames(names);
        status.held = json.value("held", 0);
        status.detectsIdle = json.value("idle", false);
        for (const auto& piece : json.value("offered", ordered_json::array()))
            status.offered << QString::fromStdString(piece.get<std::string>());
        const qint64 since = json.value("since", qint64(0));
        // The writer stores 0 when nobody is away; `since` then stays invalid.
        if (since > 0) status.since = QDateTime::fromMSecsSinceEpoch(since);
        return status;
    } catch (...) {
        return std::nullopt;
    }
}

// Days and times are compared in the reminders' zone, which may differ from the clock's own.
QDateTime ReminderHold::now() const {
    return clock_.now().toTimeZone(notifications_.timeZone());
}

// The switches are read afresh at each call, so a changed preference counts at once, even without
// a presence signal.
PauseReasons ReminderHold::activeReasons() const {
    PauseReasons active = presence_.reasons();
    if (!pauseWhenAway(prefs_)) active &= ~kAwayReasons;
    if (!pauseWhenBusy(prefs_)) active &= ~kBusyReasons;
    return active;
}

bool ReminderHold::hold(const NotificationRequest& request, const QDateTime& due) {
    const PauseReasons active = activeReasons();
    // The caller shows the reminder when this returns false. The test reminder is never held, nor
    // are ids that are no reminders, such as care confirmations.
    if (!active || request.id == NotificationService::kTestId || !ReminderActions::isReminder(request.id))
        return false;
    held_.push_back({request, due});
    log::line(QStringLiteral("ReminderHold: reminder %1 held (%2)")
                  .arg(request.id)
                  .arg(pauseReasonNames(active).join(u',')));
    writeStatus();
    emit changed();
    return true;
}

void ReminderHold::missed(const NotificationRequest& request, const QDateTime& due) {
    if (request.id == NotificationService::kTestId || !ReminderActions::isReminder(request.id)) return;
    const PauseReasons active = activeReasons();
    // A suspend nobody announced shows as a jump of the wall clock; look now rather than wait for
    // the clock watch, which may come after this.
    if (!active && !(wokeUntil_.isValid() && now() <= wokeUntil_)) checkClock();
    // Computed after checkClock(), which may just have found a jump and opened the window through
    // onSleepEnded().
    const bool slept = wokeUntil_.isValid() && now() <= wokeUntil_;
    if (!slept && !active) return;  // a start after a night off: nothing to bring back
    // Sleep belongs to being away, so with that switch off nothing slept through is brought back.
    if (!pauseWhenAway(prefs_)) return;
    held_.push_back({request, due});
    log::line(QStringLiteral("ReminderHold: reminder %1 slept through, held").arg(request.id));
    writeStatus();
    emit changed();
    // With a reason still active, its end will start the release. Without one no such transition
    // is coming, so the timer is started here.
    if (!active) scheduleRelease();
}

void ReminderHold::settingsChanged() {
    presence_.setIdleMinutes(idleMinutes(prefs_));
    // Turning a switch off can end the last active reason without any signal from the presence
    // monitor; the held reminders would otherwise wait for the next absence to end.
    if (!activeReasons() && !held_.empty()) scheduleRelease();
    writeStatus();
    emit changed();
}

// The parameter `now` hides the method of that name, hence this->now() below.
void ReminderHold::onReasonsChanged(PauseReasons now, PauseReasons before) {
    PauseReasons mask;
    if (pauseWhenAway(prefs_)) mask |= kAwayReasons;
    if (pauseWhenBusy(prefs_)) mask |= kBusyReasons;
    const PauseReasons activeNow = now & mask;
    const PauseReasons activeBefore = before & mask;
    // Only the step from no reason to some reason counts. Going from idle to locked keeps the
    // earlier start of the absence.
    if (activeNow && !activeBefore) {
        awaySince_ = this->now();
        // Leaving again within the delay keeps the queue for the next return: with the default of
        // 2 s, an unlock followed by a full-screen window after 1 s shows nothing yet.
        releaseTimer_.stop();
    }
    // A new sleep closes the window of the previous wake-up; onSleepEnded() opens the next one.
    if (now.testFlag(PauseReason::asleep) && !before.testFlag(PauseReason::asleep)) wokeUntil_ = {};
    if (!activeNow && activeBefore && !held_.empty()) scheduleRelease();
    writeStatus();
    emit changed();
}

void ReminderHold::onSleepEnded(qint64 seconds) {
    wokeUntil_ = now().addSecs(kWokeWindowSecs);
    // The clock watch would see the same jump: start its count afresh.
    wallAtCheck_ = clock_.nowMs();
    monotonicAtCheck_ = monotonic_.isValid() ? monotonic_.elapsed() : 0;
    // Laid out again (in the zone of now) once the delivery has had its look at what was slept
    // through: the periodic layout replaces those rows.
    QTimer::singleShot(std::chrono::seconds(35), this, [this, seconds] {
        // The 35 s lie just past the 30 s the delivery may take to look. Noting the zone here also
        // keeps later clock checks from reporting the same change again.
        zoneId_ = QTimeZone::systemTimeZoneId();
        notifications_.refreshTimeZone();
        startRelayout(QStringLiteral("woke after %1 s").arg(seconds));
    });
}

void ReminderHold::onIntakeChanged() {
    const std::optional<QDateTime> last = lastDrinkToday(prefs_, now());
    // The signal can come without a new latest drink. Log times have minute precision, so a second
    // drink within the same minute changes nothing here.
    if (last == lastDrink_) return;
    // Kept up to date even with the switch off, so that a drink from before it was turned on does
    // not count as new afterwards.
    lastDrink_ = last;
    if (restartAfterDrink(prefs_) && last)
        startRelayout(QStringLiteral("a drink at %1").arg(last->toString(QStringLiteral("HH:mm"))));
}

void ReminderHold::scheduleRelease() {
    // Starting a running timer begins its delay again, so several triggers in a row end in one
    // release.
    releaseTimer_.start(options_.releaseDelay);
}

QCoro::Task<void> ReminderHold::release() {
    // Checked again because the reasons or switches may have changed while the timer ran; the
    // queue then stays as it is.
    if (activeReasons() || held_.empty()) co_return;
    const QDateTime at = now();
    // The queue is taken over before the first suspension, so reminders held while the
    // notification is being shown go into a fresh one.
    std::vector<Held> held = std::move(held_);
    held_.clear();
    const QDateTime since = awaySince_;
    awaySince_ = {};
    writeStatus();
    emit changed();
    // Only today's, and only what the other rules still let through now.
    std::erase_if(held, [&](const Held& item) {
        // A reminder due at 23:50 is dropped when the person returns at 07:00. The pause and goal
        // rules are asked again because they may have changed since it was held.
        return item.due.toTimeZone(at.timeZone()).date() != at.date() ||
               (allowed_ && !allowed_(item.request));
    });
    if (held.empty()) {
        log::line(QStringLiteral("ReminderHold: back, nothing held for now"));
        co_return;
    }
    // Sorted by due time because missed reminders can be queued after later ones. The reverse
    // search then finds the latest with a title of its own: with periodic ones at 10:00 and 11:00
    // and a custom one at 10:30, the custom text is shown. The title alone tells them apart.
    std::stable_sort(held.begin(), held.end(), [](const Held& a, const Held& b) { return a.due < b.due; });
    const auto own = std::find_if(held.rbegin(), held.rend(), [](const Held& item) {
        return item.request.title != NotificationService::kTitle;
    });
    QString title;
    QString body;
    if (own != held.rend()) {
        title = own->request.title;
        body = own->request.body;
    } else {
        // How long since the last drink; without one today, since the person went away.
        QDateTime from = lastDrinkToday(prefs_, at).value_or(since.isValid() ? since : held.front().due);
        title = NotificationService::kTitle;
        // Whole minutes, rounded down: a last drink at 09:00 and a return at 11:31 give 151
        // minutes, which sinceText() words as 2.5 hours.
        body = sinceText(from.secsTo(at) / 60);
    }
    log::line(QStringLiteral("ReminderHold: back, one reminder for %1 held").arg(held.size()));
    try {
        co_await backend_.show(kReturnId, title, body);
    } catch (...) {
        // The queue is already empty at this point, so a notification that fails is logged and not
        // tried again.
        log::line(QStringLiteral("ReminderHold: failed to show the reminder: %1")
                      .arg(describeException(std::current_exception())));
    }
}

void ReminderHold::clockChanged() {
    // Noted before the new layout, so the next check sees no zone difference. Unlike after sleep,
    // the layout starts without a delay.
    zoneId_ = QTimeZone::systemTimeZoneId();
    notifications_.refreshTimeZone();
    startRelayout(QStringLiteral("the clock or the zone changed"));
}

void ReminderHold::checkClock() {
    const qint64 wall = clock_.nowMs();
    const qint64 mono = monotonic_.elapsed();
    // Example: the wall clock moved 3,660,000 ms and the monotonic one 60,000 ms. The drift is
    // 3,600,000 ms, well above the 90,000 allowed, and is reported as 3600 s of sleep.
    const qint64 drift = (wall - wallAtCheck_) - (mono - monotonicAtCheck_);
    // The baselines move at every check, so a jump is counted once and small differences do not
    // add up over hours.
    wallAtCheck_ = wall;
    monotonicAtCheck_ = mono;
    if (drift > kClockJumpMs) {
        // Asleep with nobody saying so, or the clock set ahead: either way what fell due in
        // between is slept through, and the layout waits until the delivery has seen it.
        onSleepEnded(drift / 1000);
        return;
    }
    // Only a clock set back or a new zone gets here; after a jump ahead, the delayed step in
    // onSleepEnded() takes up the zone as well.
    if (drift < -kClockJumpMs || QTimeZone::systemTimeZoneId() != zoneId_) clockChanged();
}

void ReminderHold::startRelayout(const QString& why) {
    log::line(QStringLiteral("ReminderHold: reminders laid out again: %1").arg(why));
    tasks_.start(relayout(), QStringLiteral("ReminderHold: relayout"));
}

QCoro::Task<void> ReminderHold::relayout() {
    // A copy, so a profile changed while the coroutine is suspended does not alter this layout.
    const UserProfile profile = user_.profile();
    // Before onboarding is done, or with notifications off, there is nothing to lay out, and
    // existing rows are left alone.
    if (!profile.onboardingCompleted || !profile.notificationsEnabled) co_return;
    co_await notifications_.scheduleReminders(profile.wakeTime, profile.bedTime, profile.reminderIntervalMin,
                                              profile.reminderStyle);
}

void ReminderHold::writeStatus() {
    if (!started_) return;
    ordered_json json;
#if defined(Q_OS_UNIX)
    json["pid"] = qint64(::getpid());
#else
    json["pid"] = 0;
#endif
    ordered_json reasons = ordered_json::array();
    for (const QString& name : pauseReasonNames(activeReasons())) reasons.push_back(name.toStdString());
    json["reasons"] = reasons;
    json["held"] = int(held_.size());
    json["since"] = awaySince_.isValid() ? awaySince_.toMSecsSinceEpoch() : qint64(0);
    json["idle"] = presence_.detectsIdle();
    ordered_json offered = ordered_json::array();
    for (const QString& piece : presence_.offered()) offered.push_back(piece.toStdString());
    json["offered"] = offered;
    const QString text = QString::fromStdString(json.dump());
    // ordered_json keeps the order of insertion, so equal state gives equal text and the store is
    // spared a needless write.
    if (text == statusWritten_) return;
    try {
        prefs_.setString(kStatusKey, text);
        // Remembered only after the write succeeded; after a failure the next call tries again
        // even with the same text.
        statusWritten_ = text;
    } catch (...) {
        log::line(QStringLiteral("ReminderHold: cannot store the status: %1")
                      .arg(describeException(std::current_exception())));
    }
}

}  // namespace tidelo
