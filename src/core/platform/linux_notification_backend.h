#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <map>
#include <optional>

#include "platform/notification_actions.h"
#include "platform/notification_backend.h"

namespace tidelo {

class Clock;
class Database;

// Desktop notifications on Linux: shown through the freedesktop Notifications service on the
// session bus. That service cannot schedule, so the pending schedule lives in our own database
// (table scheduled_notifications; it survives restarts and is shared with the command line) and
// the desktop app delivers what is due from a timer.
//
// The timer never sleeps longer than `maxWait` and every wake-up compares the schedule with the
// clock, so a suspended machine or a stalled process cannot make it fire at the wrong moment.
// A notification found more than `grace` late (the app was not running, the machine slept) is
// not shown: a one-time one is dropped, a repeating one moves on to its next occurrence. This way
// a morning start never brings a burst of the night's reminders.
class LinuxNotificationBackend final : public QObject, public NotificationBackend, public NotificationActions {
    Q_OBJECT
public:
    struct Options {
        // Deliver from a timer in this process; otherwise only the schedule is edited.
        bool deliver = false;
        std::chrono::milliseconds maxWait{std::chrono::seconds(30)};
        std::chrono::milliseconds grace{std::chrono::minutes(2)};
        std::chrono::milliseconds callTimeout{std::chrono::seconds(5)};
    };

    LinuxNotificationBackend(Database& database, Clock& clock, Options options,
                             QDBusConnection bus = QDBusConnection::sessionBus());
    ~LinuxNotificationBackend() override;

    QString name() const override {
        return options_.deliver ? QStringLiteral("freedesktop 通知（D-Bus），本进程按计划投递")
                                : QStringLiteral("freedesktop 通知（D-Bus），只编辑计划");
    }

    QCoro::Task<void> initialize() override;
    // Granted when a notification server answers on the session bus.
    QCoro::Task<bool> requestPermission() override;
    QCoro::Task<void> schedule(NotificationRequest request) override;
    QCoro::Task<void> show(int id, QString title, QString body) override;
    QCoro::Task<void> cancel(int id) override;
    // One transaction: another process reads the old layout or the new one, and a start-up that
    // lays out a week of reminders commits once.
    QCoro::Task<void> replaceRange(int first, int last, std::vector<NotificationRequest> requests) override;
    QCoro::Task<void> cancelAll() override;
    QCoro::Task<std::vector<PendingNotification>> pending() override;

    void setActions(ButtonsFor buttons, ActionHandler handler) override;
    void setDeliveryFilter(DeliveryFilter filter) override { filter_ = std::move(filter); }
    void setMissedHandler(MissedHandler handler) override { missed_ = std::move(handler); }
    bool awaitsAnswer() const override;

    // Shows what is due now, drops or advances what was missed, and re-arms the timer. The timer
    // runs this by itself; returns how many notifications were shown.
    QCoro::Task<int> deliverDue();

private slots:
    void onActionInvoked(uint serverId, const QString& key);
    void onNotificationClosed(uint serverId, uint reason);

private:
    struct Row {
        NotificationRequest request;
        qint64 dueMs;
    };
    // Every row, or those due by the given moment (ms since the epoch); soonest first.
    std::vector<Row> readRows(std::optional<qint64> dueBy);
    QCoro::Task<void> notify(int id, QString title, QString body);
    void arm();
    // Checks a request and writes its row (not armed).
    void store(const NotificationRequest& request);
    void onTimer();

    Database& db_;
    Clock& clock_;
    Options options_;
    QDBusConnection bus_;
    QTimer timer_;
    bool delivering_ = false;
    // Our id -> the server's id of what is on screen, so a new one with our id replaces it there.
    std::map<int, uint> onScreen_;
    // The server's id -> what this process showed under it. A button press for any other id
    // belongs to another app (or another of our processes) and is not ours to answer.
    struct Shown {
        int id;
        QString title;
        QString body;
    };
    std::map<uint, Shown> shown_;
    ButtonsFor buttons_;
    ActionHandler actionHandler_;
    DeliveryFilter filter_;
    MissedHandler missed_;
    bool following_ = false;
};

}  // namespace tidelo
