#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <chrono>
#include <deque>
#include <optional>
#include <vector>

#include "support/raw_http_server.h"
#include "utils/json.h"

namespace tidelo::test {

// Building blocks of a streamed chat-completions answer, framed as the real services frame them
// (each event ends with a blank line).
namespace sse {
// "data: {payload}\n\n"
QByteArray data(const nlohmann::ordered_json& payload);
// A chunk whose delta carries a piece of the visible answer.
QByteArray text(const QString& content);
// The first piece of tool call `index`: its id and name (and empty arguments).
QByteArray toolCallStart(int index, const QString& id, const QString& name);
// A further piece of the arguments text of tool call `index`.
QByteArray toolCallArguments(int index, const QString& piece);
// A chunk with an empty delta and a finish reason ("stop", "tool_calls"), as services send it.
QByteArray finish(const QString& reason);
// The closing usage report some services send: "choices" is an empty list.
QByteArray usage(int promptTokens = 42, int completionTokens = 7);
// A comment line, sent by servers to keep an idle connection open.
QByteArray keepAlive();
// "data: [DONE]\n\n"
QByteArray done();
}  // namespace sse

// A chat-completions service on 127.0.0.1 that answers each request with the next scripted reply:
// a stream written piece by piece (each piece its own HTTP chunk, after a pause, so the client
// receives the pieces separately), an error status with a body, or silence. It records every
// request it received and whether the client hung up before the script was played to its end.
//
//   FakeChatServer server;
//   server.enqueue(FakeChatServer::Reply::stream({sse::text("你好"), sse::done()}));
//   // point the client at server.baseUrl(), then inspect server.requests()
class FakeChatServer {
public:
    using ms = std::chrono::milliseconds;

    struct Piece {
        QByteArray bytes;
        ms pauseBefore{20};
    };

    struct Reply {
        enum class Kind { stream, whole, silence };
        // What happens after the last piece of a stream.
        enum class Ending { complete, stall, drop };

        Kind kind = Kind::stream;
        int status = 200;
        QByteArray contentType = "text/event-stream";
        QByteArray body;  // whole replies
        std::vector<Piece> pieces;
        Ending ending = Ending::complete;

        // Each piece written separately, `pause` before each.
        static Reply stream(std::vector<QByteArray> pieces, ms pause = ms(20));
        // `whole` cut at the given byte offsets (ascending), each part written separately: for
        // lines and UTF-8 characters split across network pieces.
        static Reply split(const QByteArray& whole, const std::vector<qsizetype>& offsets, ms pause = ms(20));
        // A whole answer with this status and body (e.g. 401 with a JSON error object).
        static Reply error(int status, QByteArray body, QByteArray contentType = "application/json");
        // Reads the request and never answers (for receive time-outs).
        static Reply silence();

        // Appends a piece after `pause`.
        Reply& then(QByteArray bytes, ms pause = ms(20));
        // After the pieces: keep the connection open without another byte.
        Reply& thenStall();
        // After the pieces: drop the connection without ending the body.
        Reply& thenDrop();
    };

    struct Received {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers;  // names lower-cased
        QByteArray body;
        bool finished = false;          // the whole script was written
        bool stoppedByClient = false;   // the client hung up before that

        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
        // The body as JSON (member order kept); throws when it is not JSON.
        nlohmann::ordered_json json() const;
    };

    // Listens on 127.0.0.1:port (0 picks a free one).
    explicit FakeChatServer(quint16 port = 0);

    QString baseUrl() const;
    void enqueue(Reply reply);
    // Replies not yet used.
    size_t pending() const { return replies_.size(); }
    const std::vector<Received>& requests() const { return received_; }

    // An address on 127.0.0.1 where connections are refused.
    static QString refusedUrl();

private:
    void answer(const RawHttpServer::Request& request, std::shared_ptr<RawHttpServer::Exchange> exchange);

    // For a silent answer: notes when the client gives up on it.
    void watchUntilClientLeaves(size_t index, std::shared_ptr<RawHttpServer::Exchange> exchange);

    RawHttpServer server_;
    std::deque<Reply> replies_;
    std::vector<Received> received_;
};

}  // namespace tidelo::test
