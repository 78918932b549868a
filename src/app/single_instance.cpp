#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QLocalSocket>
#include <QThread>

#include "platform/app_folders.h"
#include "platform/app_identity.h"
#include "utils/log.h"

namespace tidelo {

namespace {

constexpr char kShowRequest[] = "show\n";

}  // namespace

// The socket lives in the session's runtime folder (only this user's, gone at log-out); where
// there is none, in the temporary folder under a name with the user's. The name is derived from
// the data folder so two folders get two apps.
QString SingleInstance::socketNameFor(const QString& dataDir) {
    const QByteArray hash =
        QCryptographicHash::hash(QDir(dataDir).canonicalPath().toUtf8(), QCryptographicHash::Sha256).toHex();
    const QString hashText = QString::fromLatin1(hash.left(16));
    if (const QString runtime = folders::runtimeDir(); !runtime.isEmpty())
        return QDir(runtime).filePath(QStringLiteral("tidelo-%1").arg(hashText));
    return QStringLiteral("tidelo-%1-%2").arg(qEnvironmentVariable("USER", QStringLiteral("user")), hashText);
}

SingleInstance::SingleInstance(const QString& dataDir, QObject* parent)
    : QObject(parent),
      dataDir_(dataDir),
      socketName_(socketNameFor(dataDir)),
      lock_(QDir(dataDir).filePath(QStringLiteral("tidelo.lock"))) {
    // Only a lock whose process has gone is stale; an app that runs for weeks keeps its lock.
    lock_.setStaleLockTime(0);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                while (peer->canReadLine()) {
                    if (peer->readLine() == kShowRequest) {
                        log::line(QStringLiteral("App: a second start asked for the window"));
                        emit activationRequested();
                    }
                }
            });
        }
    });
}

SingleInstance::Claim SingleInstance::claim(bool wantWindow) {
    if (lock_.tryLock(0)) {
        // A socket file left by a crashed app would make listen() fail.
        QLocalServer::removeServer(socketName_);
        if (!server_.listen(socketName_))
            log::line(QStringLiteral("App: cannot listen for later starts: %1").arg(server_.errorString()));
        return Claim::primary;
    }
    if (!wantWindow) return Claim::handedOver;
    return askRunningApp() ? Claim::handedOver : Claim::unreachable;
}

bool SingleInstance::askRunningApp() {
    // The app on the person's own folder answers on the session bus: its ShowWindow is the same
    // request a script makes. The socket is the way in for every folder, with or without a bus.
    if (folders::isDefaultDataDir(dataDir_)) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(identity::kAppId)) {
            QDBusMessage call = QDBusMessage::createMethodCall(identity::kAppId, identity::kBusPath,
                                                               identity::kBusInterface, QStringLiteral("ShowWindow"));
            call << QString();
            const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
            if (reply.type() == QDBusMessage::ReplyMessage) return true;
            log::line(QStringLiteral("App: the running app did not answer on the bus: %1").arg(reply.errorMessage()));
        }
    }
    // The running app may still be starting up and not listen yet: try for a few seconds.
    for (int attempt = 0; attempt < 30; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(socketName_);
        if (socket.waitForConnected(500)) {
            socket.write(kShowRequest);
            const bool sent = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            if (sent) return true;
        }
        QThread::msleep(100);
    }
    return false;
}

}  // namespace tidelo
