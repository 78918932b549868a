#pragma once

#include <QByteArray>
#include <QThread>
#include <atomic>
#include <memory>

namespace tidelo::test {

// A TCP relay on 127.0.0.1 to another local port, on a thread of its own (the server under test
// may block its own thread on the database), for a database the test can stall: paused, it takes
// what the client sends and passes nothing on, like a server that stopped answering. It also
// counts the conversation: a round trip is each time a client speaks after the server did (or
// first).
class TcpRelay {
public:
    explicit TcpRelay(quint16 targetPort);
    ~TcpRelay();
    quint16 port() const { return port_; }
    void setPaused(bool paused);
    qint64 roundTrips() const { return roundTrips_.load(); }

private:
    class Worker;
    QThread thread_;
    QObject context_;  // lives on thread_
    Worker* worker_ = nullptr;
    quint16 port_ = 0;
    std::atomic<qint64> roundTrips_{0};
};

}  // namespace tidelo::test
