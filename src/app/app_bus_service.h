#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <functional>

#include "app/front_services.h"

namespace tidelo {

// The running app's door for scripts and desktop shortcuts, on the session bus: the object
// /app/tidelo/Tidelo with the interface app.tidelo.Tidelo, under the well-known name
// app.tidelo.Tidelo for the default data folder (an app on a folder of its own registers the object
// but claims no name: the name stands for the person's own data). For example:
//     gdbus call --session --dest app.tidelo.Tidelo --object-path /app/tidelo/Tidelo
//         --method app.tidelo.Tidelo.RecordDrink 250   (one line)
// Methods: RecordDrink(i ml) and RecordCup(i number, 1 = the first cup) record a drink as a tap
// on the home tab does and answer the day's total; ShowWindow(s page) brings the window up on a
// tab (home, plan, chat, community, settings) or the history ("" leaves it as it is); PauseReminders(i minutes)
// and ResumeReminders() as the tray's "暂停提醒". Properties, each announced through
// org.freedesktop.DBus.Properties.PropertiesChanged when it changes: TodayMl, DailyGoalMl,
// NextReminder and RemindersPausedUntil (local time, ISO 8601, "" for none).
class AppBusService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.tidelo.Tidelo")
    Q_PROPERTY(int TodayMl READ todayMl)
    Q_PROPERTY(int DailyGoalMl READ dailyGoalMl)
    Q_PROPERTY(QString NextReminder READ nextReminder)
    Q_PROPERTY(QString RemindersPausedUntil READ remindersPausedUntil)

public:
    struct Hooks {
        // Shows the window on a page of TideloApp::pageNames() ("": the page it has).
        std::function<void(const QString& page)> showWindow;
    };

    AppBusService(FrontServices services, Hooks hooks, QDBusConnection bus = QDBusConnection::sessionBus());
    ~AppBusService() override;

    // Puts the object on the bus and, with `claimName`, takes the well-known name. False (and
    // logged) when the bus or the name is not to be had; the app goes on without them.
    bool start(bool claimName);

    int todayMl() const;
    int dailyGoalMl() const;
    QString nextReminder() const { return nextReminder_; }
    QString remindersPausedUntil() const;

public slots:
    Q_SCRIPTABLE int RecordDrink(int ml);
    Q_SCRIPTABLE int RecordCup(int number);
    Q_SCRIPTABLE void ShowWindow(const QString& page);
    Q_SCRIPTABLE void PauseReminders(int minutes);
    Q_SCRIPTABLE void ResumeReminders();

private:
    // Answers the call once the drink is stored (a delayed reply), or with the reason it was not.
    void record(int ml, QString description, QString icon);
    // Compares the properties with what was last announced and announces the ones that changed.
    void announceChanges();
    void refreshNextReminder();

    FrontServices services_;
    Hooks hooks_;
    QDBusConnection bus_;
    bool registered_ = false;
    bool ownsName_ = false;
    QString nextReminder_;
    QVariantMap announced_;
    QTimer refresh_;
};

}  // namespace tidelo
