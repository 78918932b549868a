#pragma once

#include <QObject>
#include <QPointer>

#include "app_services.h"

namespace tidelo {

// The reminder card's two desktop switches, both applied at once (neither is part of the
// profile the "保存设置" button writes): "今日已达标后不再提醒", a preference in the store, and
// "开机自动启动", the desktop's autostart entry.
class DesktopSettingsController : public QObject {
    Q_OBJECT
    Q_PROPERTY(tidelo::AppServices* services READ services WRITE setServices NOTIFY servicesChanged)
    Q_PROPERTY(bool skipWhenGoalMet READ skipWhenGoalMet WRITE setSkipWhenGoalMet NOTIFY changed)
    Q_PROPERTY(bool autostart READ autostart WRITE setAutostart NOTIFY changed)
    Q_PROPERTY(bool autostartAvailable READ autostartAvailable CONSTANT)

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

signals:
    void servicesChanged();
    void changed();

private:
    QPointer<AppServices> services_;
};

}  // namespace tidelo
