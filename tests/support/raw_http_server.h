#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>

namespace tidelo::test {

// A hand-driven HTTP/1.1 server on 127.0.0.1 for tests that need control over the wire: answers
// that never come, bodies written in timed chunks, connections closed mid-answer. Each request is
// parsed (request line, headers, Content-Length body) and handed to the handler together with an
// exchange object through which the test answers whenever it likes.
class RawHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target;                      // path with query, as sent
        QHash<QByteArray, QByteArray> headers;  // names lower-cased
        QByteArray body;
    };

    class Exchange {
    public:
        explicit Exchange(QTcpSocket* socket) : socket_(socket) {}
        // A whole answer with Content-Length.
        // extraHead: further header lines, each ending in "\r\n".
        void respond(int status, const QByteArray& body, const QByteArray& contentType = "application/json",
                     const QByteArray& extraHead = {});
        // Starts a chunked answer; follow with chunk() and end().
        void begin(int status, const QByteArray& contentType = "text/event-stream");
        void chunk(const QByteArray& data);
        void end();
        // Writes bytes as they are (a hand-made head, a truncated body...).
        void raw(const QByteArray& bytes);
        // Drops the connection without (further) answer.
        void close();
        bool connected() const;

    private:
        QPointer<QTcpSocket> socket_;
    };

    using Handler = std::function<void(const Request&, std::shared_ptr<Exchange>)>;

    // Listens on 127.0.0.1:port (0 picks a free one).
    explicit RawHttpServer(Handler handler = {}, quint16 port = 0);
    // Stops listening and drops every open connection: clients then get "Connection refused".
    void stopListening();
    // Listens again on the same port.
    bool resumeListening();
    bool isListening() const { return server_.isListening(); }
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    quint16 port() const { return port_; }
    QByteArray baseUrl() const;
    const QList<Request>& requests() const { return requests_; }
    // How many connections the server saw close from the client side.
    int clientCloses() const { return clientCloses_; }
    // Stops reading from new and open connections (the peer's writes then stall once buffers fill).
    void setReading(bool reading) { reading_ = reading; }

private:
    void onConnection();
    void onData(QTcpSocket* socket);

    QTcpServer server_;
    Handler handler_;
    QList<Request> requests_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    int clientCloses_ = 0;
    quint16 port_ = 0;
    bool reading_ = true;
};

// A 127.0.0.1 port on which connection attempts hang (its accept queue is full): for connect
// time-outs without leaving the machine.
class HangingPort {
public:
    HangingPort();
    ~HangingPort();
    HangingPort(const HangingPort&) = delete;
    HangingPort& operator=(const HangingPort&) = delete;
    quint16 port() const { return port_; }

private:
    int listener_ = -1;
    QList<int> fillers_;
    quint16 port_ = 0;
};

// A 127.0.0.1 port nothing listens on (connections are refused).
quint16 closedPort();

}  // namespace tidelo::test
