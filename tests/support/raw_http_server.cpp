/*
 * Serves scripted HTTP/1.1 exchanges on loopback and supplies ports that hang or refuse, so client
 * code can meet awkward peers. Bytes from each accepted socket collect in a buffer of its own;
 * once a request is complete it is recorded and handed to the handler, or answered with 200 and
 * "{}" when no handler is set. The exchange given to the handler may be kept and answered later.
 * Accepting and reading are driven by Qt signals, so the owning thread needs a running event loop.
 */
#include "support/raw_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QThread>
#include <stdexcept>

namespace tidelo::test {

namespace {

QByteArray reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

}  // namespace

void RawHttpServer::Exchange::respond(int status, const QByteArray& body, const QByteArray& contentType,
                                     const QByteArray& extraHead) {
    // The QPointer becomes null once the socket is deleted, so an answer that comes too late does
    // nothing.
    if (!socket_) return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    // extraHead sits just before the blank line that ends the head, so a line in it without its
    // own "\r\n" would swallow that blank line.
    head += "Content-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(body.size()) +
            "\r\n" + extraHead + "\r\n";
    socket_->write(head + body);
    socket_->flush();
}

void RawHttpServer::Exchange::begin(int status, const QByteArray& contentType) {
    if (!socket_) return;
    socket_->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) +
                   "\r\nContent-Type: " + contentType + "\r\nTransfer-Encoding: chunked\r\n\r\n");
    socket_->flush();
}

void RawHttpServer::Exchange::chunk(const QByteArray& data) {
    // Empty data must not be written: a chunk of size 0 is the mark that ends the body, which is
    // left to end().
    if (!socket_ || data.isEmpty()) return;
    // The size is in hexadecimal and counts data bytes without the line ends: 26 bytes go out as
    // "1a".
    socket_->write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
    socket_->flush();
}

void RawHttpServer::Exchange::end() {
    if (!socket_) return;
    socket_->write("0\r\n\r\n");
    socket_->flush();
}

void RawHttpServer::Exchange::raw(const QByteArray& bytes) {
    if (!socket_) return;
    socket_->write(bytes);
    socket_->flush();
}

void RawHttpServer::Exchange::close() {
    // abort() drops unsent bytes and closes at once, where a normal disconnect would first finish
    // writing.
    if (socket_) socket_->abort();
}

bool RawHttpServer::Exchange::connected() const {
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

RawHttpServer::RawHttpServer(Handler handler, quint16 port) : handler_(std::move(handler)) {
    if (!server_.listen(QHostAddress::LocalHost, port))
        throw std::runtime_error("RawHttpServer: cannot listen: " + server_.errorString().toStdString());
    // Read back from the server because the requested port may be 0; resumeListening() relies on
    // this value to return to the same port.
    port_ = server_.serverPort();
    connect(&server_, &QTcpServer::newConnection, this, &RawHttpServer::onConnection);
}

void RawHttpServer::stopListening() {
    server_.close();
    // Closing the listener leaves accepted sockets open. They are found here because
    // onConnection() made them children of this object.
    const auto sockets = findChildren<QTcpSocket*>();
    for (QTcpSocket* socket : sockets) socket->abort();
}

bool RawHttpServer::resumeListening() {
    return server_.isListening() || server_.listen(QHostAddress::LocalHost, port_);
}

QByteArray RawHttpServer::baseUrl() const {
    return "http://127.0.0.1:" + QByteArray::number(port());
}

void RawHttpServer::onConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        // With a one-byte read buffer Qt stops draining the system's buffer, so the peer's writes
        // eventually stall.
        if (!reading_) socket->setReadBufferSize(1);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            ++clientCloses_;
            // Buffers are keyed by socket address, which a later socket could reuse, so the entry
            // must go with the connection.
            buffers_.remove(socket);
            socket->deleteLater();
        });
    }
}

void RawHttpServer::onData(QTcpSocket* socket) {
    if (!reading_) return;
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    while (true) {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) return;
        Request request;
        // Splitting at '\n' leaves a '\r' on each line, which the trimming below removes.
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // For "POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", headEnd is 35, so 35 + 4 + 5 =
        // 44 bytes are needed. With fewer, the buffer stays as it is and the head is parsed again
        // when more arrives.
        if (buffer.size() < headEnd + 4 + length) return;
        request.body = buffer.mid(headEnd + 4, length);
        buffer.remove(0, headEnd + 4 + length);
        // Recorded before the handler runs, so requests() already includes the current one there.
        requests_.append(request);
        auto exchange = std::make_shared<Exchange>(socket);
        if (handler_) {
            handler_(request, exchange);
        } else {
            exchange->respond(200, "{}");
        }
    }
}

HangingPort::HangingPort() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 0) != 0)
        throw std::runtime_error("HangingPort: cannot listen");
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    // addr now holds the port the system chose, and the connects below reuse it.
    port_ = ntohs(addr.sin_port);
    // Fill the accept queue; nobody ever accepts, so later handshakes never complete.
    for (int i = 0; i < 3; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        (void)::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers_.append(fd);
    }
    // The connects are non-blocking, so this pause gives their handshakes time to fill the queue
    // before the port is used.
    QThread::msleep(100);
}

HangingPort::~HangingPort() {
    for (int fd : fillers_) ::close(fd);
    if (listener_ >= 0) ::close(listener_);
}

quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Must be read before close(), after which serverPort() returns 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace tidelo::test
