/*
 * Decides whether a reminder that falls due is shown, skipped or handed to the hold, and carries
 * out the presses on its buttons. install() registers callbacks for the buttons, the delivery
 * check and missed reminders. The delivery check runs the pause and goal rules first and asks the
 * hold only for what passes them, so a silenced reminder is not queued. setHold() lends the same
 * rules to the hold for a second check on release. Presses that take time run as background tasks,
 * so handle() returns without waiting.
 */
#include "services/reminder_actions.h"

#include "platform/clock.h"
#include "platform/notification_backend.h"
#include "providers/user_provider.h"
#include "services/notification_service.h"
#include "services/reminder_hold.h"
#include "storage/preference_store.h"
#include "utils/background_tasks.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

const QString ReminderActions::kDrinkKey = QStringLiteral("drink");
const QString ReminderActions::kSnoozeKey = QStringLiteral("snooze");
const QString ReminderActions::kDrinkLabel = QStringLiteral("喝了一杯");
const QString ReminderActions::kSnoozeLabel = QStringLiteral("稍后提醒");
// The texts of these two keys name stored preferences: with another text, a value saved earlier is
// no longer found and the default applies.
const QString ReminderActions::kSkipWhenGoalMetKey = QStringLiteral("skip_reminders_when_goal_met");
const QString ReminderActions::kPausedUntilKey = QStringLiteral("reminders_paused_until");

ReminderActions::ReminderActions(NotificationActions& actions, NotificationBackend& backend,
                                 NotificationService& notifications, UserProvider& user, PreferenceStore& prefs,
                                 Clock& clock, BackgroundTasks& tasks)
    : actions_(actions),
      backend_(backend),
      notifications_(notifications),
      user_(user),
      prefs_(prefs),
      clock_(clock),
      tasks_(tasks) {}

// The registered callbacks capture `this`, so each is replaced by an empty one before the object
// goes. A hold that is still set is called here too, so it must outlive this object or be detached
// first with setHold(nullptr).
ReminderActions::~ReminderActions() {
    actions_.setActions({}, {});
    actions_.setDeliveryFilter({});
    actions_.setMissedHandler({});
    if (hold_) hold_->setAllowed({});
}

void ReminderActions::setHold(ReminderHold* hold) {
    // The previous hold loses its check first; otherwise it would keep a lambda on this object
    // that the destructor no longer clears.
    if (hold_) hold_->setAllowed({});
    hold_ = hold;
    if (hold_) hold_->setAllowed([this](const NotificationRequest& request) { return allowedNow(request); });
}

bool ReminderActions::isReminder(int id) {
    return (id >= NotificationService::kPeriodicFirstId && id < NotificationService::kCareFirstId) ||
           (id >= kSnoozeFirstId && id <= kSnoozeLastId) || id == NotificationService::kTestId ||
           id == ReminderHold::kReturnId ||
           (id >= NotificationService::kCustomFirstId && id <= NotificationService::kCustomLastId);
}

// Narrower than isReminder(): only these ids can be silenced by a met goal.
bool ReminderActions::isPeriodic(int id) {
    return id >= NotificationService::kPeriodicFirstId &&
           id < NotificationService::kPeriodicFirstId + NotificationService::kPeriodicMaxCount;
}

int ReminderActions::snoozeId(int id) {
    if (id >= kSnoozeFirstId && id <= kSnoozeLastId) return id;
    // 9997 gives 9997 % 990 = 97, so 9097. The remainder of a negative id is negative in C++, so
    // it is negated: -5 becomes 9005. Negating after the division also keeps the smallest int from
    // overflowing. Ids 990 apart, such as 1 and 991, share a slot.
    return kSnoozeFirstId + (id < 0 ? -(id % 990) : id % 990);
}

// Title and body are taken by value, because the coroutine may still run after the action they
// came from is gone.
QCoro::Task<void> ReminderActions::snooze(int id, QString title, QString body) {
    const QDateTime when = clock_.now().toTimeZone(notifications_.timeZone()).addSecs(kSnoozeMinutes * 60);
    const int snoozedId = snoozeId(id);
    // A named request, not a braced temporary inside the co_await: g++ 12 may destroy such a
    // temporary twice.
    NotificationRequest request{snoozedId, std::move(title), std::move(body), when, NotificationRepeat::None};
    co_await backend_.schedule(std::move(request));
    log::line(QStringLiteral("ReminderActions: reminder %1 again at %2 as %3")
                  .arg(id)
                  .arg(when.toString(QStringLiteral("HH:mm")))
                  .arg(snoozedId));
}

void ReminderActions::install() {
    actions_.setActions(
        [](int id) {
            if (!isReminder(id)) return std::vector<NotificationButton>{};
            return std::vector<NotificationButton>{{kDrinkKey, kDrinkLabel}, {kSnoozeKey, kSnoozeLabel}};
        },
        [this](const NotificationAction& action) { handle(action); });
    actions_.setDeliveryFilter([this](const NotificationRequest& request) { return shouldDeliver(request); });
    actions_.setMissedHandler([this](const NotificationRequest& request, const QDateTime& due) {
        // Without a hold a missed reminder is dropped, as is one that the pause or the met goal
        // silences at this moment.
        if (hold_ && allowedNow(request)) hold_->missed(request, due);
    });
}

bool ReminderActions::skipWhenGoalMet(const PreferenceStore& prefs) {
    try {
        return prefs.getBool(kSkipWhenGoalMetKey).value_or(true);
    } catch (...) {
        // A value of another type: the default.
        return true;
    }
}

QDateTime ReminderActions::pausedUntil(const PreferenceStore& prefs, const QDateTime& now) {
    std::optional<qint64> until;
    try {
        until = prefs.getInt(kPausedUntilKey);
    } catch (...) {
        return {};
    }
    // A pause that ends exactly now is already over. The old value stays in the store and simply
    // stops counting.
    if (!until || *until <= now.toMSecsSinceEpoch()) return {};
    return QDateTime::fromMSecsSinceEpoch(*until, now.timeZone());
}

bool ReminderActions::shouldDeliver(const NotificationRequest& request) const {
    if (!allowedNow(request)) return false;
    // hold() queues the reminder when it returns true, so it must come last and run once per
    // delivery.
    return !hold_ || !hold_->hold(request, clock_.now());
}

bool ReminderActions::allowedNow(const NotificationRequest& request) const {
    if (request.id != NotificationService::kTestId && isReminder(request.id) &&
        pausedUntil(prefs_, clock_.now()).isValid()) {
        log::line(QStringLiteral("ReminderActions: reminders paused, reminder %1 skipped").arg(request.id));
        return false;
    }
    // The preference is read only for periodic ids; others pass once the pause check is behind
    // them.
    if (!isPeriodic(request.id) || !skipWhenGoalMet(prefs_)) return true;
    // The total counts only for the day it belongs to: after midnight, before the day rolled
    // over, yesterday's met goal must not silence this morning.
    const QString today = clock_.now().toTimeZone(notifications_.timeZone()).date().toString(Qt::ISODate);
    // A goal of 0 counts as not set and is never met. Reaching it exactly is enough: 2000 of 2000
    // ml silences, 1999 does not.
    const bool met = user_.date() == today && user_.dailyGoalMl() > 0 && user_.todayMl() >= user_.dailyGoalMl();
    if (met) log::line(QStringLiteral("ReminderActions: goal met, periodic reminder %1 skipped").arg(request.id));
    return !met;
}

void ReminderActions::handle(const NotificationAction& action) {
    if (action.key == kDrinkKey) {
        const QList<DrinkPreset> presets = user_.drinkPresets();
        // With no presets there is no amount to record, so the press does nothing.
        if (presets.isEmpty()) return;
        const DrinkPreset& cup = presets.first();
        // The same call as a tap on a preset on the home tab: stored, then uploaded or queued.
        tasks_.start(user_.addDrink(cup.ml, cup.name, cup.icon), QStringLiteral("Notification: addDrink"));
    } else if (action.key == kSnoozeKey) {
        tasks_.start(snooze(action.id, action.title, action.body), QStringLiteral("Notification: snooze"));
    } else if (action.key == kDefaultAction && open_) {
        open_();
    }
}

}  // namespace tidelo
