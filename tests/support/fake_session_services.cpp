/*
 * Plays the login manager, one session and a screen saver on a private bus, all through a single
 * connection. start() exports three objects and claims two names; after that the test's calls
 * change the state and emit signals, which QtDBus relays to the bus. Changes of LockedHint are
 * announced by a hand-built message.
 */
#include "support/fake_session_services.h"

#include <QDBusMessage>
#include <QVariantMap>

namespace tidelo::test {

namespace {

const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
// Exporting the signals is what makes a plain emit on a registered object reach the bus.
constexpr auto kExport = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                         QDBusConnection::ExportAllProperties;

}  // namespace

const QString FakeLogind::kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");

FakeLogind::FakeLogind(PrivateSessionBus& bus) : bus_(bus.connect()) {}

FakeLogind::~FakeLogind() {
    if (!started_) return;
    bus_.unregisterService(kLogin);
    bus_.unregisterService(kSaver);
    bus_.unregisterObject(kLoginPath);
    bus_.unregisterObject(kSessionPath);
    bus_.unregisterObject(kSaverPath);
}

bool FakeLogind::start() {
    // The chain stops at the first failure. Names come last, so whoever sees one finds the objects
    // in place.
    started_ = bus_.registerObject(kLoginPath, this, kExport) &&
               bus_.registerObject(kSessionPath, &session_, kExport) &&
               bus_.registerObject(kSaverPath, &saver_, kExport) && bus_.registerService(kLogin) &&
               bus_.registerService(kSaver);
    return started_;
}

QDBusObjectPath FakeLogind::GetSessionByPID(uint /*pid*/) {
    ++sessionLookups_;
    return QDBusObjectPath(kSessionPath);
}

QDBusObjectPath FakeLogind::GetSession(const QString& /*id*/) {
    ++sessionLookups_;
    return QDBusObjectPath(kSessionPath);
}

void FakeLogind::lock() {
    // The request goes out first and the changed LockedHint after it, so a listener hears them in
    // that order. unlock() does the same.
    emit session_.Lock();
    session_.setLocked(true);
    propertiesChanged();
}

void FakeLogind::unlock() {
    emit session_.Unlock();
    session_.setLocked(false);
    propertiesChanged();
}

void FakeLogind::setScreenSaverActive(bool active) {
    saver_.setActive(active);
}

// LockedHint has no notify signal, so the change is announced here. Path and interface are those
// of the session, not of the manager, or listeners on the session would miss it.
void FakeLogind::propertiesChanged() {
    QDBusMessage signal = QDBusMessage::createSignal(
        kSessionPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    signal << QStringLiteral("org.freedesktop.login1.Session")
           << QVariantMap{{QStringLiteral("LockedHint"), session_.lockedHint()}} << QStringList{};
    bus_.send(signal);
}

}  // namespace tidelo::test
