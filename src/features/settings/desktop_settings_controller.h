#pragma once

#include <QObject>
#include <QPointer>

#include "app_services.h"

namespace tidelo {

// The reminder card's desktop switches, each applied at once (none is part of the profile the
// "保存设置" button writes): "今日已达标后不再提醒", "离开时暂停提醒", "全屏或勿扰时暂停提醒",
// "喝水后重新计时" and the idle minutes, preferences in the store, and "开机自动启动", the
// desktop's autostart entry.
class DesktopSettingsController : public QObject {
    Q_OBJECT
    Q_PROPERTY(tidelo::AppServices* services READ services WRITE setServices NOTIFY servicesChanged)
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

    AppServices* services() const { return services_; }
    void setServices(AppServices* services);

    // On when never set.
    bool skipWhenGoalMet() const;
    void setSkipWhenGoalMet(bool on);
    bool autostart() const;
    // Writes or removes the entry for this program; a failure leaves the switch as the file is.
    void setAutostart(bool on);
    bool autostartAvailable() const;

    bool pauseWhenAway() const;
    void setPauseWhenAway(bool on);
    bool pauseWhenBusy() const;
    void setPauseWhenBusy(bool on);
    bool restartAfterDrink() const;
    // Lays the periodic reminders out again at once, from the last drink or on the fixed grid.
    void setRestartAfterDrink(bool on);
    int idleMinutes() const;
    void setIdleMinutes(int minutes);
    bool idleDetected() const;
    QList<int> idleMinuteChoices() const { return {3, 5, 10, 15, 30}; }

signals:
    void servicesChanged();
    void changed();

private:
    void store(const QString& key, bool on);
    void remindersChanged(bool relayout);

    QPointer<AppServices> services_;
};

}  // namespace tidelo
