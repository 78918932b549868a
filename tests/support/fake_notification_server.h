#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <chrono>
#include <vector>

namespace tidelo::test {

// A session bus of the test's own: a real dbus-daemon, private to one test, with no service
// activation, so tests running side by side never meet each other's servers.
class PrivateSessionBus {
public:
    PrivateSessionBus() = default;
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // False when dbus-daemon cannot be started; the test should then skip.
    bool start();
    const QString& address() const { return address_; }
    // A new client connection to this bus (closed when the bus goes away).
    QDBusConnection connect();

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QStringList connections_;
};

// A desktop notification server for tests: it owns the name org.freedesktop.Notifications on the
// given bus and records each Notify, so the code under test is checked on real wire calls through
// the bus daemon.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
    // Do Not Disturb, as servers that have it report it.
    Q_PROPERTY(bool Inhibited READ inhibited)
public:
    struct Notification {
        QString appName;
        uint replacesId;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout;
        uint id;  // what the server answered
    };

    explicit FakeNotificationServer(PrivateSessionBus& bus);
    ~FakeNotificationServer() override;

    // False when the name could not be taken.
    bool start();
    const std::vector<Notification>& received() const { return received_; }
    // Spins the event loop until `count` notifications arrived or the limit passed.
    bool waitFor(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // What a server sends when the user presses button `key` on notification `id`: a broadcast
    // signal every client on the bus receives.
    void pressButton(uint id, const QString& key);
    bool inhibited() const { return inhibited_; }
    // Turns Do Not Disturb on or off and says so (PropertiesChanged).
    void setInhibited(bool on);

public slots:
    uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints,
                int expire_timeout);
    QStringList GetCapabilities();
    QString GetServerInformation(QString& vendor, QString& version, QString& spec_version);
    void CloseNotification(uint id);

private:
    QDBusConnection bus_;
    bool started_ = false;
    bool inhibited_ = false;
    uint nextId_ = 1;
    std::vector<Notification> received_;
};

}  // namespace tidelo::test
