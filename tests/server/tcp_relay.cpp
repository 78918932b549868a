/*
 * Relays bytes between accepted clients and a local target port, with the sockets living on the
 * relay's own thread. The outer object creates, pauses and deletes the worker through blocking
 * calls posted to that thread, so a caller returns only once the change is made. Client bytes pass
 * through a hold buffer that a pause keeps back, while replies from the target go straight to the
 * client, paused or not.
 */
#include "tcp_relay.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <vector>

namespace tidelo::test {

class TcpRelay::Worker : public QObject {
public:
    Worker(quint16 target, std::atomic<qint64>* roundTrips) : target_(target), roundTrips_(roundTrips) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* incoming = server_.nextPendingConnection()) {
                auto pair = std::make_unique<Pair>();
                Pair* p = pair.get();
                p->client.reset(incoming);
                // The accepted socket starts as a child of server_; unparenting it leaves the
                // unique_ptr as its one owner.
                incoming->setParent(nullptr);
                p->upstream = std::make_unique<QTcpSocket>();
                p->upstream->connectToHost(QHostAddress::LocalHost, target_);
                QObject::connect(p->client.get(), &QTcpSocket::readyRead, this, [this, p] { forward(*p); });
                // Bytes read before the upstream connection was up wait in held; this sends them.
                QObject::connect(p->upstream.get(), &QTcpSocket::connected, this, [this, p] { forward(*p); });
                QObject::connect(p->upstream.get(), &QTcpSocket::readyRead, this, [p] {
                    p->clientSpoke = false;
                    p->client->write(p->upstream->readAll());
                });
                QObject::connect(p->client.get(), &QTcpSocket::disconnected, this,
                                 [p] { p->upstream->disconnectFromHost(); });
                QObject::connect(p->upstream.get(), &QTcpSocket::disconnected, this,
                                 [p] { p->client->disconnectFromHost(); });
                pairs_.push_back(std::move(pair));
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }
    void setPaused(bool paused) {
        paused_ = paused;
        // paused_ must already be false here, or forward would keep the bytes held.
        if (!paused)
            for (auto& pair : pairs_) forward(*pair);
    }

private:
    struct Pair {
        std::unique_ptr<QTcpSocket> client;
        std::unique_ptr<QTcpSocket> upstream;
        QByteArray held;  // from the client while paused
        bool clientSpoke = false;
    };
    void forward(Pair& pair) {
        pair.held += pair.client->readAll();
        if (paused_ || pair.held.isEmpty() || pair.upstream->state() != QAbstractSocket::ConnectedState) return;
        // The first bytes after a reply count as a new trip: a request in two chunks, a reply and
        // another request make 2. Held bytes count on release.
        if (!pair.clientSpoke) ++*roundTrips_;
        pair.clientSpoke = true;
        pair.upstream->write(pair.held);
        pair.held.clear();
    }

    quint16 target_;
    std::atomic<qint64>* roundTrips_;
    QTcpServer server_;
    std::vector<std::unique_ptr<Pair>> pairs_;
    bool paused_ = false;
};

TcpRelay::TcpRelay(quint16 targetPort) {
    context_.moveToThread(&thread_);
    thread_.start();
    QMetaObject::invokeMethod(
        &context_,
        [this, targetPort] {
            worker_ = new Worker(targetPort, &roundTrips_);
            port_ = worker_->port();
        },
        Qt::BlockingQueuedConnection);
}

TcpRelay::~TcpRelay() {
    // The worker goes before quit, because the blocking call needs that thread's event loop still
    // running.
    QMetaObject::invokeMethod(&context_, [this] { delete worker_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void TcpRelay::setPaused(bool paused) {
    QMetaObject::invokeMethod(&context_, [this, paused] { worker_->setPaused(paused); }, Qt::BlockingQueuedConnection);
}

}  // namespace tidelo::test
