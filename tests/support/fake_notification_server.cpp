/*
 * Runs a private D-Bus daemon for a test and puts a recording notification service on it.
 * PrivateSessionBus::start() must succeed before connect(), because connections are opened to the
 * address the daemon prints. FakeNotificationServer takes one such connection when constructed,
 * and its start() exports the object and claims the name. From then on calls from the code under
 * test arrive through the event loop and end up in received_, while button presses and inhibition
 * changes go back out as signals on the same connection.
 */
#include "support/fake_notification_server.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QUuid>

namespace tidelo::test {

namespace {
const QString kName = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
}  // namespace

// Connections go before the daemon, so none of them sees its bus vanish. The wait after kill()
// lets the process be gone before QProcess is destroyed.
PrivateSessionBus::~PrivateSessionBus() {
    for (const QString& name : connections_) QDBusConnection::disconnectFromBus(name);
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.kill();
        daemon_.waitForFinished(2000);
    }
}

bool PrivateSessionBus::start() {
    if (!dir_.isValid()) return false;
    // A session bus without service directories: nothing can be activated behind the test's back.
    QFile config(dir_.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly)) return false;
    // With unix:dir the daemon creates its socket inside the test's temporary directory, so two
    // buses never share an address. The policy lets each client own names and send to the others.
    config.write(
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                       "<auth>EXTERNAL</auth><policy context=\"default\">"
                       "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                       "<allow own=\"*\"/></policy></busconfig>\n")
            .arg(dir_.path())
            .toUtf8());
    config.close();
    // --nofork keeps the daemon as the direct child, so daemon_ can watch and kill it.
    // --print-address=1 sends the address to standard output, which is read below.
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(5000)) return false;
    QDeadlineTimer deadline(std::chrono::seconds(5));
    // The address counts as complete only once its newline is there. A failed wait ends the loop
    // early, and an empty address then makes start() return false.
    while (!daemon_.canReadLine() && !deadline.hasExpired()) {
        if (!daemon_.waitForReadyRead(int(deadline.remainingTime()))) break;
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    return !address_.isEmpty();
}

QDBusConnection PrivateSessionBus::connect() {
    // Qt hands back the existing connection when a name is reused, so a fresh UUID gives each
    // caller its own.
    const QString name = QStringLiteral("tidelo-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    connections_.append(name);
    return QDBusConnection::connectToBus(address_, name);
}

FakeNotificationServer::FakeNotificationServer(PrivateSessionBus& bus) : bus_(bus.connect()) {}

FakeNotificationServer::~FakeNotificationServer() {
    if (started_) {
        bus_.unregisterObject(kPath);
        bus_.unregisterService(kName);
    }
}

bool FakeNotificationServer::start() {
    if (!bus_.isConnected()) return false;
    // The object is exported before the name is taken, so a client that sees the name can call at
    // once. If the name is refused, the export is undone.
    if (!bus_.registerObject(kPath, this,
                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties))
        return false;
    started_ = bus_.registerService(kName);
    if (!started_) bus_.unregisterObject(kPath);
    return started_;
}

void FakeNotificationServer::setInhibited(bool on) {
    inhibited_ = on;
    QDBusMessage signal = QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // The arguments are the interface, the changed values and the invalidated names. The interface
    // has the same text as the service name, so kName serves for both.
    signal << kName << QVariantMap{{QStringLiteral("Inhibited"), on}} << QStringList{};
    bus_.send(signal);
}

bool FakeNotificationServer::waitFor(std::size_t count, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    while (received_.size() < count && !deadline.hasExpired()) {
        // Calls are delivered only while events are processed, hence the short 5 ms loops. A count
        // of 0 returns true without spinning.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return received_.size() >= count;
}

void FakeNotificationServer::pressButton(uint id, const QString& key) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kName, QStringLiteral("ActionInvoked"));
    signal << id << key;
    bus_.send(signal);
    // As servers do: the notification goes away once a button is pressed.
    QDBusMessage closed = QDBusMessage::createSignal(kPath, kName, QStringLiteral("NotificationClosed"));
    // The suffix matters: both arguments must go out as unsigned 32-bit values to give the signal
    // its "uu" signature.
    closed << id << 2u;
    bus_.send(closed);
}

uint FakeNotificationServer::Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
                                    const QString& summary, const QString& body, const QStringList& actions,
                                    const QVariantMap& hints, int expire_timeout) {
    // A replacement keeps its id but is still recorded as a new entry. Two fresh calls get 1 and
    // 2, a call replacing 1 gets 1 again, and the next fresh one gets 3.
    const uint id = replaces_id != 0 ? replaces_id : nextId_++;
    received_.push_back({app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout, id});
    return id;
}

QStringList FakeNotificationServer::GetCapabilities() {
    return {QStringLiteral("body")};
}

// QtDBus sends the return value first and then the non-const reference parameters, which makes a
// reply of four strings.
QString FakeNotificationServer::GetServerInformation(QString& vendor, QString& version,
                                                     QString& spec_version) {
    vendor = QStringLiteral("tidelo-tests");
    version = QStringLiteral("1");
    spec_version = QStringLiteral("1.2");
    return QStringLiteral("fake-notification-server");
}

void FakeNotificationServer::CloseNotification(uint /*id*/) {}

}  // namespace tidelo::test
