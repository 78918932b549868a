#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "platform/notification_backend.h"
#include "platform/presence_monitor.h"

namespace tidelo {

class BackgroundTasks;
class Clock;
class NotificationService;
class PreferenceStore;
class UserProvider;

// Reminders that wait for the person. While they are away (the session locked, the machine asleep,
// no input for the idle minutes) or busy (a full-screen window, Do Not Disturb), a reminder that
// falls due is held instead of shown. When they come back, one reminder comes a moment later if
// any was held: the latest plan or custom one as it was written, else a periodic one that says how
// long it has been since the last drink. Nothing held from an earlier day is shown, and the
// other rules still apply at that moment (the tray's pause, "今日已达标后不再提醒").
//
// It also lays the periodic reminders out again when the ground moves under them: after the
// machine slept, after the clock or the time zone changed, and after a drink when the reminders
// restart from the last drink. The drink is read from the store, so one recorded by the command
// line counts as soon as the app sees the store change.
//
// Only the desktop app builds one (it is the process that delivers reminders); it keeps a short
// status in the store (kStatusKey) for `tidelo reminders status` and the settings.
class ReminderHold : public QObject {
    Q_OBJECT
public:
    // Preferences (booleans on when absent, but restart-after-drink off; minutes 5).
    static const QString kPauseWhenAwayKey;      // "离开时暂停提醒"
    static const QString kPauseWhenBusyKey;      // "全屏或勿扰时暂停提醒"
    static const QString kRestartAfterDrinkKey;  // "喝水后重新计时"
    static const QString kIdleMinutesKey;
    // JSON text the running app keeps: {"pid", "reasons", "held", "since", "idle", "offered"}.
    static const QString kStatusKey;
    // The one reminder shown on return (a reminder with buttons; never scheduled).
    static constexpr int kReturnId = 9997;
    static constexpr int kDefaultIdleMinutes = 5;

    struct Options {
        // How long after the return the reminder comes: a moment, so an unlock straight into a
        // full-screen video brings nothing.
        std::chrono::milliseconds releaseDelay{std::chrono::seconds(2)};
        // Watch for clock and zone changes (the app); tests with a fake clock call clockChanged().
        bool watchClock = false;
        std::chrono::milliseconds clockCheck{std::chrono::minutes(1)};
    };

    ReminderHold(PresenceMonitor& presence, NotificationBackend& backend, NotificationService& notifications,
                 UserProvider& user, PreferenceStore& prefs, Clock& clock, BackgroundTasks& tasks,
                 Options options);
    ReminderHold(PresenceMonitor& presence, NotificationBackend& backend, NotificationService& notifications,
                 UserProvider& user, PreferenceStore& prefs, Clock& clock, BackgroundTasks& tasks)
        : ReminderHold(presence, backend, notifications, user, prefs, clock, tasks, Options{}) {}
    ~ReminderHold() override;

    // Reads the settings, writes the status and starts the clock watch.
    void start();

    static bool pauseWhenAway(const PreferenceStore& prefs);
    static bool pauseWhenBusy(const PreferenceStore& prefs);
    static bool restartAfterDrink(const PreferenceStore& prefs);
    static int idleMinutes(const PreferenceStore& prefs);
    // The latest drink recorded today (by any process), from the store; none before the first.
    static std::optional<QDateTime> lastDrinkToday(const PreferenceStore& prefs, const QDateTime& now);
    // For NotificationService::setRestartFrom: the last drink while "喝水后重新计时" is on.
    static std::function<std::optional<QDateTime>(const QDateTime&)> restartFromLastDrink(
        PreferenceStore& prefs);

    // "屏幕已锁定", "全屏中", "勿扰模式", "离开电脑" (the first that holds, in that order); empty for none.
    static QString reasonText(PauseReasons reasons);
    // "已经 2.5 小时没喝水了，先来一杯吧" for 150 minutes.
    static QString sinceText(qint64 minutes);

    // What the app last wrote; none when no app runs.
    struct Status {
        PauseReasons reasons;
        int held = 0;
        bool detectsIdle = false;
        QDateTime since;
        // What the desktop offered to tell presence (a few words per piece).
        QStringList offered;
    };
    static std::optional<Status> readStatus(const PreferenceStore& prefs);

    // The presence reasons the switches let count.
    PauseReasons activeReasons() const;
    int heldCount() const { return int(held_.size()); }

    // The rules that still apply to a reminder at the moment it would come (the tray's pause, the
    // met goal); the reminder actions hand theirs in.
    void setAllowed(std::function<bool(const NotificationRequest&)> allowed) {
        allowed_ = std::move(allowed);
    }
    // Asked as a reminder falls due: true when it is held (and so not shown now).
    bool hold(const NotificationRequest& request, const QDateTime& due);
    // A reminder the delivery found too late to show (the machine slept through it).
    void missed(const NotificationRequest& request, const QDateTime& due);
    // The switches or the idle minutes changed.
    void settingsChanged();
    // The wall clock or the zone moved (the clock watch calls this).
    void clockChanged();
    // Lays the periodic reminders out again from the profile (when they are on).
    QCoro::Task<void> relayout();

signals:
    // The reasons, the held count or the switches changed.
    void changed();

private:
    struct Held {
        NotificationRequest request;
        QDateTime due;
    };
    void onReasonsChanged(PauseReasons now, PauseReasons before);
    void onSleepEnded(qint64 seconds);
    void onIntakeChanged();
    void scheduleRelease();
    QCoro::Task<void> release();
    void checkClock();
    void startRelayout(const QString& why);
    void writeStatus();
    QDateTime now() const;

    PresenceMonitor& presence_;
    NotificationBackend& backend_;
    NotificationService& notifications_;
    UserProvider& user_;
    PreferenceStore& prefs_;
    Clock& clock_;
    BackgroundTasks& tasks_;
    Options options_;
    std::function<bool(const NotificationRequest&)> allowed_;
    std::vector<Held> held_;
    QDateTime awaySince_;
    // Until when a reminder found missed counts as slept through (a moment after a wake-up).
    QDateTime wokeUntil_;
    std::optional<QDateTime> lastDrink_;
    QTimer releaseTimer_;
    QTimer clockTimer_;
    QElapsedTimer monotonic_;
    qint64 wallAtCheck_ = 0;
    qint64 monotonicAtCheck_ = 0;
    QByteArray zoneId_;
    QString statusWritten_;
    bool started_ = false;
};

}  // namespace tidelo
