// The fake chat-completions service as a program, for trying `tidelo chat` and the app by hand:
//   tidelo_fake_chat --port 3901 --script replies.json
//   tidelo prefs ... ai_base_url=http://127.0.0.1:3901 (any way to set the preference)
// The script is a JSON array; each request gets the next element as its streamed answer:
//   {"text": "好的"}                         a text answer ("text" may be a list of pieces)
//   {"tool_calls": [{"id": "call_1", "name": "add_drink", "arguments": {"ml": 300}}],
//    "text": "..."}                          tool calls, optionally after some text
//   {"status": 401, "body": "{...}"}         an error answer
// A request beyond the script gets a 500. Each request is printed: its messages (role and
// content, shortened) and whether it offered tools.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <cstdio>

#include "support/fake_chat_server.h"

using nlohmann::ordered_json;
using tidelo::test::FakeChatServer;
namespace sse = tidelo::test::sse;

namespace {

QString qs(const ordered_json& v) {
    return QString::fromStdString(v.get<std::string>());
}

FakeChatServer::Reply replyFor(const ordered_json& step) {
    if (step.contains("status")) {
        return FakeChatServer::Reply::error(step["status"].get<int>(),
                                            QByteArray::fromStdString(step.value("body", std::string())));
    }
    std::vector<QByteArray> pieces;
    if (step.contains("text")) {
        if (step["text"].is_array()) {
            for (const auto& piece : step["text"]) pieces.push_back(sse::text(qs(piece)));
        } else {
            pieces.push_back(sse::text(qs(step["text"])));
        }
    }
    const bool tools = step.contains("tool_calls");
    if (tools) {
        int index = 0;
        for (const auto& call : step["tool_calls"]) {
            pieces.push_back(sse::toolCallStart(index, qs(call["id"]), qs(call["name"])));
            pieces.push_back(sse::toolCallArguments(
                index, QString::fromStdString(call.value("arguments", ordered_json::object()).dump())));
            ++index;
        }
    }
    pieces.push_back(sse::finish(tools ? QStringLiteral("tool_calls") : QStringLiteral("stop")));
    pieces.push_back(sse::done());
    return FakeChatServer::Reply::stream(std::move(pieces), std::chrono::milliseconds(80));
}

QString shorten(QString text) {
    text.replace(QLatin1Char('\n'), QStringLiteral("⏎"));
    return text.size() > 70 ? text.left(70) + QStringLiteral("…") : text;
}

void printRequest(size_t n, const FakeChatServer::Received& r) {
    std::printf("request %zu: %s %s\n", n, r.method.constData(), r.path.constData());
    try {
        const ordered_json body = r.json();
        std::printf("  tools offered: %s\n",
                    body.contains("tools") ? std::to_string(body["tools"].size()).c_str() : "none");
        for (const auto& m : body["messages"]) {
            QString line = qs(m["role"]) + QStringLiteral(": ");
            if (m.contains("tool_calls"))
                line += QStringLiteral("tool_calls ") + QString::fromStdString(m["tool_calls"].dump());
            else if (m["content"].is_string())
                line += shorten(qs(m["content"]));
            if (m.contains("tool_call_id"))
                line += QStringLiteral("  (for ") + qs(m["tool_call_id"]) + QLatin1Char(')');
            std::printf("  %s\n", line.toUtf8().constData());
        }
    } catch (const std::exception& e) {
        std::printf("  (body is not JSON: %s)\n", e.what());
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Fake chat-completions service on 127.0.0.1"));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port to listen on (default 3901)."),
                      QStringLiteral("N"), QStringLiteral("3901")});
    parser.addOption({QStringLiteral("script"), QStringLiteral("JSON file with the replies, in order."),
                      QStringLiteral("FILE")});
    parser.process(app);

    ordered_json script = ordered_json::array();
    if (parser.isSet(QStringLiteral("script"))) {
        QFile file(parser.value(QStringLiteral("script")));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", file.fileName().toUtf8().constData());
            return 1;
        }
        script = ordered_json::parse(file.readAll().toStdString(), nullptr, false);
        if (!script.is_array()) {
            std::fprintf(stderr, "the script must be a JSON array\n");
            return 1;
        }
    }

    std::unique_ptr<FakeChatServer> server;
    try {
        server = std::make_unique<FakeChatServer>(
            static_cast<quint16>(parser.value(QStringLiteral("port")).toUInt()));
        for (const auto& step : script) server->enqueue(replyFor(step));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("fake chat service listening on %s with %zu scripted replies\n",
                server->baseUrl().toUtf8().constData(), server->pending());
    std::fflush(stdout);

    size_t shown = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        while (shown < server->requests().size()) {
            printRequest(shown + 1, server->requests()[shown]);
            ++shown;
        }
    });
    poll.start(50);
    return app.exec();
}
