/*
 * Builds server-sent events in the streaming chat completion format and plays back scripted
 * replies. Each request takes the next reply from a queue and is recorded together with how it
 * ended: finished by the server or stopped by the client. Streams are played by timers instead of
 * blocking, so several can run at once, and each timer finds its record by index. A reply must be
 * queued before its request arrives, or the request gets a 500.
 */
#include "support/fake_chat_server.h"

#include <QTimer>

namespace tidelo::test {

using nlohmann::ordered_json;

namespace sse {

namespace {

// finish_reason stays null in ordinary chunks; finish() sets it and sends an empty delta with it.
ordered_json chunkWith(ordered_json delta, ordered_json finishReason = nullptr) {
    ordered_json choice = ordered_json::object();
    choice["index"] = 0;
    choice["delta"] = std::move(delta);
    choice["finish_reason"] = std::move(finishReason);
    ordered_json chunk = ordered_json::object();
    chunk["id"] = "chatcmpl-fake";
    chunk["object"] = "chat.completion.chunk";
    chunk["model"] = "deepseek-chat";
    chunk["choices"] = ordered_json::array({std::move(choice)});
    return chunk;
}

// The index ties the pieces of one call together: toolCallStart() sends the id, the name and empty
// arguments, and toolCallArguments() pieces with the same index continue them.
ordered_json toolDelta(int index, ordered_json fields) {
    ordered_json call = ordered_json::object();
    call["index"] = index;
    for (auto& [k, v] : fields.items()) call[k] = v;
    return ordered_json{{"tool_calls", ordered_json::array({call})}};
}

}  // namespace

// dump() without an indent keeps the payload on one line and escapes newlines inside strings; a
// raw line break would split the data field. The blank line ends the event.
QByteArray data(const ordered_json& payload) { return "data: " + QByteArray::fromStdString(payload.dump()) + "\n\n"; }

QByteArray text(const QString& content) { return data(chunkWith({{"content", content.toStdString()}})); }

QByteArray toolCallStart(int index, const QString& id, const QString& name) {
    return data(chunkWith(toolDelta(index, {{"id", id.toStdString()},
                                            {"type", "function"},
                                            {"function", {{"name", name.toStdString()}, {"arguments", ""}}}})));
}

QByteArray toolCallArguments(int index, const QString& piece) {
    return data(chunkWith(toolDelta(index, {{"function", {{"arguments", piece.toStdString()}}}})));
}

QByteArray finish(const QString& reason) { return data(chunkWith(ordered_json::object(), reason.toStdString())); }

// choices is empty here, so a client cannot count on a first choice in every chunk.
QByteArray usage(int promptTokens, int completionTokens) {
    ordered_json u = ordered_json::object();
    u["prompt_tokens"] = promptTokens;
    u["completion_tokens"] = completionTokens;
    u["total_tokens"] = promptTokens + completionTokens;
    ordered_json chunk = ordered_json::object();
    chunk["id"] = "chatcmpl-fake";
    chunk["object"] = "chat.completion.chunk";
    chunk["choices"] = ordered_json::array();
    chunk["usage"] = std::move(u);
    return data(chunk);
}

// A line starting with a colon is a comment in server-sent events and carries no data.
QByteArray keepAlive() { return ": keep-alive\n\n"; }

QByteArray done() { return "data: [DONE]\n\n"; }

}  // namespace sse

// The pause goes before every piece, the first included.
FakeChatServer::Reply FakeChatServer::Reply::stream(std::vector<QByteArray> pieces, ms pause) {
    Reply r;
    for (auto& p : pieces) r.pieces.push_back(Piece{std::move(p), pause});
    return r;
}

// Offsets are absolute byte positions in ascending order, and n of them give n + 1 pieces: abcdef
// with 2 and 5 becomes ab, cde and f. A cut may fall inside an event or a UTF-8 character.
FakeChatServer::Reply FakeChatServer::Reply::split(const QByteArray& whole, const std::vector<qsizetype>& offsets,
                                                   ms pause) {
    std::vector<QByteArray> pieces;
    qsizetype from = 0;
    for (qsizetype at : offsets) {
        pieces.push_back(whole.mid(from, at - from));
        from = at;
    }
    pieces.push_back(whole.mid(from));
    return stream(std::move(pieces), pause);
}

FakeChatServer::Reply FakeChatServer::Reply::error(int status, QByteArray body, QByteArray contentType) {
    Reply r;
    r.kind = Kind::whole;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

FakeChatServer::Reply FakeChatServer::Reply::silence() {
    Reply r;
    r.kind = Kind::silence;
    return r;
}

FakeChatServer::Reply& FakeChatServer::Reply::then(QByteArray bytes, ms pause) {
    pieces.push_back(Piece{std::move(bytes), pause});
    return *this;
}

// Matters only for streamed replies, since answer() returns before looking at the ending for the
// other kinds.
FakeChatServer::Reply& FakeChatServer::Reply::thenStall() {
    ending = Ending::stall;
    return *this;
}

FakeChatServer::Reply& FakeChatServer::Reply::thenDrop() {
    ending = Ending::drop;
    return *this;
}

// Throws on an empty or malformed body.
ordered_json FakeChatServer::Received::json() const { return ordered_json::parse(body.toStdString()); }

FakeChatServer::FakeChatServer(quint16 port)
    : server_([this](const RawHttpServer::Request& request,
                     std::shared_ptr<RawHttpServer::Exchange> exchange) { answer(request, std::move(exchange)); },
              port) {}

QString FakeChatServer::baseUrl() const { return QString::fromLatin1(server_.baseUrl()); }

void FakeChatServer::enqueue(Reply reply) { replies_.push_back(std::move(reply)); }

QString FakeChatServer::refusedUrl() { return QStringLiteral("http://127.0.0.1:%1").arg(closedPort()); }

// Checks every 20 ms by re-arming itself until the connection is gone. The captured exchange stays
// alive meanwhile, and server_ as context object stops the timers when it is destroyed.
void FakeChatServer::watchUntilClientLeaves(size_t index, std::shared_ptr<RawHttpServer::Exchange> exchange) {
    QTimer::singleShot(ms(20), &server_, [this, index, exchange] {
        if (exchange->connected()) {
            watchUntilClientLeaves(index, exchange);
        } else {
            received_[index].stoppedByClient = true;
        }
    });
}

void FakeChatServer::answer(const RawHttpServer::Request& request, std::shared_ptr<RawHttpServer::Exchange> exchange) {
    const size_t index = received_.size();
    received_.push_back(Received{request.method, request.target, request.headers, request.body});

    if (replies_.empty()) {
        // A request the test did not expect: answer loudly rather than hang.
        exchange->respond(500, R"({"error":{"message":"FakeChatServer: no scripted reply"}})");
        received_[index].finished = true;
        return;
    }
    Reply reply = std::move(replies_.front());
    replies_.pop_front();

    switch (reply.kind) {
        case Reply::Kind::silence:
            watchUntilClientLeaves(index, exchange);
            return;
        case Reply::Kind::whole:
            exchange->respond(reply.status, reply.body, reply.contentType);
            received_[index].finished = true;
            return;
        case Reply::Kind::stream:
            break;
    }

    exchange->begin(reply.status, reply.contentType);
    // Each piece is scheduled at its cumulative time; a piece whose connection is gone marks the
    // request as stopped by the client and ends the playback.
    auto stopped = [this, index, exchange] {
        if (exchange->connected()) return false;
        if (!received_[index].finished) received_[index].stoppedByClient = true;
        return true;
    };
    ms at{0};
    for (auto& piece : reply.pieces) {
        at += piece.pauseBefore;
        // The bytes are copied because reply is a local that is gone when the timer fires.
        QTimer::singleShot(at, &server_, [exchange, stopped, bytes = piece.bytes] {
            if (!stopped()) exchange->chunk(bytes);
        });
    }
    // The extra 5 ms puts the ending after the last piece: pauses of 10, 10 and 30 send at 10, 20
    // and 50 and end at 55.
    at += ms(reply.pieces.empty() ? 0 : 5);
    QTimer::singleShot(at, &server_, [this, index, exchange, stopped, ending = reply.ending] {
        if (stopped()) return;
        switch (ending) {
            case Reply::Ending::complete:
                exchange->end();
                received_[index].finished = true;
                break;
            case Reply::Ending::drop:
                // The server ends this one, so it counts as finished and not as stopped by the
                // client.
                exchange->close();
                received_[index].finished = true;
                break;
            case Reply::Ending::stall:
                // finished stays false during a stall; the record changes only when the client
                // disconnects.
                watchUntilClientLeaves(index, exchange);
                break;
        }
    });
}

}  // namespace tidelo::test
