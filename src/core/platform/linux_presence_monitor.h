#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDateTime>
#include <QObject>
#include <QVariantMap>
#include <optional>

#include "platform/presence_monitor.h"

namespace tidelo {

class Clock;

// Presence from what a Linux session says on D-Bus, whichever of it the session has:
//   - logind (system bus): the session's LockedHint and its Lock/Unlock, and the manager's
//     PrepareForSleep before a suspend and after the resume;
//   - the screen saver (org.freedesktop.ScreenSaver, org.gnome.ScreenSaver): ActiveChanged;
//   - the notification server's Inhibited property (Do Not Disturb where it has one; a server
//     that pauses through a "paused" property of its own interface, as dunst does, counts too),
//     and GNOME's "show banners" setting through the settings portal;
//   - GNOME's idle monitor (org.gnome.Mutter.IdleMonitor): a watch that fires after the idle
//     minutes and one that fires on the next input, so nothing is polled.
// Nothing here polls: each piece answers once at start (or when its service appears) and then
// sends signals. No call starts a service that is not running.
class LinuxPresenceMonitor final : public PresenceMonitor {
    Q_OBJECT
public:
    LinuxPresenceMonitor(Clock& clock, QDBusConnection systemBus, QDBusConnection sessionBus,
                         QObject* parent = nullptr);
    ~LinuxPresenceMonitor() override;

    void start() override;

private slots:
    void onPrepareForSleep(bool sleeping);
    void onSessionLock();
    void onSessionUnlock();
    void onSessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                    const QStringList& invalidated);
    void onScreenSaverActive(bool active);
    void onGnomeScreenSaverActive(bool active);
    void onNotificationsPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                          const QStringList& invalidated);
    void onPortalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
    void onIdleWatchFired(uint id);

private:
    void findSession();
    void followSession(const QString& path);
    void readScreenSavers();
    void readNotificationServer();
    void readBanners();
    void startIdleMonitor();
    void stopIdleMonitor();
    void addIdleWatch();
    void addActiveWatch();
    void setLocked(const QString& source, bool locked);
    void setDoNotDisturb(const QString& source, bool on);
    void setIdle(bool idle);

    Clock& clock_;
    QDBusConnection system_;
    QDBusConnection session_;
    QDBusServiceWatcher watcher_;
    QString sessionPath_;
    std::optional<QDateTime> asleepSince_;
    bool idle_ = false;
    uint idleWatch_ = 0;
    uint activeWatch_ = 0;
    bool mutter_ = false;
};

}  // namespace tidelo
