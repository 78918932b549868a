#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>

#include "services/reminder_hold.h"

namespace tidelo {

class BackgroundTasks;
class NotificationService;
class PreferenceStore;
class UserProvider;

// The reminder card's desktop switches, each applied at once (none is part of the profile the
// "保存设置" button writes): "今日已达标后不再提醒", "离开时暂停提醒", "全屏或勿扰时暂停提醒",
// "喝水后重新计时" and the idle minutes, preferences in the store, and "开机自动启动", the
// desktop's autostart entry.
class DesktopSettingsController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_MOC_INCLUDE("service_types.h")
    // What it works on, each set once by the page that builds it.
    Q_PROPERTY(tidelo::UserProvider* userProvider MEMBER user_ REQUIRED)
    Q_PROPERTY(tidelo::PreferenceStore* prefs MEMBER prefs_ REQUIRED)
    Q_PROPERTY(tidelo::NotificationService* notifications MEMBER notifications_ REQUIRED)
    Q_PROPERTY(tidelo::BackgroundTasks* tasks MEMBER tasks_ REQUIRED)
    // The data folder this app runs on, which a login entry opens again.
    Q_PROPERTY(QString dataDir MEMBER dataDir_ REQUIRED)
    // Where this process holds reminders while the person is away (the desktop app); without
    // one a change of the switches lays the reminders out directly.
    Q_PROPERTY(tidelo::ReminderHold* reminderHold READ reminderHold WRITE setReminderHold)
    Q_PROPERTY(bool skipWhenGoalMet READ skipWhenGoalMet WRITE setSkipWhenGoalMet NOTIFY changed)
    Q_PROPERTY(bool autostart READ autostart WRITE setAutostart NOTIFY changed)
    Q_PROPERTY(bool autostartAvailable READ autostartAvailable CONSTANT)
    Q_PROPERTY(bool pauseWhenAway READ pauseWhenAway WRITE setPauseWhenAway NOTIFY changed)
    Q_PROPERTY(bool pauseWhenBusy READ pauseWhenBusy WRITE setPauseWhenBusy NOTIFY changed)
    Q_PROPERTY(bool restartAfterDrink READ restartAfterDrink WRITE setRestartAfterDrink NOTIFY changed)
    Q_PROPERTY(int idleMinutes READ idleMinutes WRITE setIdleMinutes NOTIFY changed)
    // False where this desktop cannot tell idleness: "离开" then means locked or asleep only.
    Q_PROPERTY(bool idleDetected READ idleDetected NOTIFY changed)
    Q_PROPERTY(QList<int> idleMinuteChoices READ idleMinuteChoices CONSTANT)

public:
    explicit DesktopSettingsController(QObject* parent = nullptr);
    DesktopSettingsController(UserProvider& user, PreferenceStore& prefs, NotificationService& notifications,
                              BackgroundTasks& tasks, QString dataDir, QObject* parent = nullptr);

    void classBegin() override {}
    void componentComplete() override { announce(); }

    ReminderHold* reminderHold() const { return reminderHold_; }
    void setReminderHold(ReminderHold* hold);

    // On when never set.
    bool skipWhenGoalMet() const { return shown_.skipWhenGoalMet; }
    void setSkipWhenGoalMet(bool on);
    bool autostart() const;
    // Writes or removes the entry for this program; a failure leaves the switch as the file is.
    void setAutostart(bool on);
    bool autostartAvailable() const;

    bool pauseWhenAway() const { return shown_.pauseWhenAway; }
    void setPauseWhenAway(bool on);
    bool pauseWhenBusy() const { return shown_.pauseWhenBusy; }
    void setPauseWhenBusy(bool on);
    bool restartAfterDrink() const { return shown_.restartAfterDrink; }
    // Lays the periodic reminders out again at once, from the last drink or on the fixed grid.
    void setRestartAfterDrink(bool on);
    int idleMinutes() const { return shown_.idleMinutes; }
    void setIdleMinutes(int minutes);
    bool idleDetected() const { return shown_.idleDetected; }
    QList<int> idleMinuteChoices() const { return {3, 5, 10, 15, 30}; }
    // Reads the switches from the store again (the command line changes them too), then says so:
    // the page shows them as last read.
    Q_INVOKABLE void reload() { announce(); }

signals:
    void changed();

private:
    void announce();
    void store(const QString& key, bool on);
    void remindersChanged(bool relayout);

    UserProvider* user_ = nullptr;
    PreferenceStore* prefs_ = nullptr;
    NotificationService* notifications_ = nullptr;
    BackgroundTasks* tasks_ = nullptr;
    QString dataDir_;
    QPointer<ReminderHold> reminderHold_;
    // The switches as last read; the values before the first read are the stored defaults.
    struct Switches {
        bool skipWhenGoalMet = true;
        bool pauseWhenAway = true;
        bool pauseWhenBusy = true;
        bool restartAfterDrink = false;
        int idleMinutes = ReminderHold::kDefaultIdleMinutes;
        bool idleDetected = false;
    } shown_;
};

}  // namespace tidelo
