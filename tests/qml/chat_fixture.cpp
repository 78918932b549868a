/*
 * Points a temporary core's AI settings at a scripted server and lets QML queue replies, change
 * the key and read back what was stored. The constructor writes the address, the proxy switch and
 * the key before it loads the profile, so they are in place by then. Replies wait in one queue on
 * the server, so a test enqueues them in the order of the requests they answer.
 */
#include "chat_fixture.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QtQml/qqml.h>

#include "storage/preference_store.h"
#include "support/coro.h"

namespace tidelo::test {

using Reply = FakeChatServer::Reply;

ChatFixture::ChatFixture(QObject* parent) : QObject(parent) {
    PreferenceStore& prefs = temp_.core->prefs();
    prefs.setString(QStringLiteral("ai_base_url"), server_.baseUrl());
    prefs.setBool(QStringLiteral("ai_use_backend_proxy"), false);
    storeKey(QStringLiteral("sk-test-0123456789"));
    await(temp_.core->user().loadProfile());
}

ChatFixture::~ChatFixture() {
    // Background work may still use the server or the core, so it has to end before the members
    // are destroyed, server_ first.
    settle();
}

void ChatFixture::enqueueText(const QStringList& pieces, int pauseMs) {
    std::vector<QByteArray> out;
    for (const QString& piece : pieces) out.push_back(sse::text(piece));
    // These two events follow even when pieces is empty, so the stream still ends as a complete
    // reply.
    out.push_back(sse::finish(QStringLiteral("stop")));
    out.push_back(sse::done());
    server_.enqueue(Reply::stream(std::move(out), std::chrono::milliseconds(pauseMs)));
}

// Takes two places in the reply queue, so an error enqueued after it answers the third request.
void ChatFixture::enqueueToolCall(const QString& name, const QVariantMap& arguments, const QString& thenText) {
    const QByteArray args = QJsonDocument::fromVariant(arguments).toJson(QJsonDocument::Compact);
    server_.enqueue(Reply::stream({sse::toolCallStart(0, QStringLiteral("call_1"), name),
                                   sse::toolCallArguments(0, QString::fromUtf8(args)),
                                   sse::finish(QStringLiteral("tool_calls")), sse::done()}));
    enqueueText({thenText});
}

void ChatFixture::enqueueError(int status) {
    server_.enqueue(Reply::error(status, R"({"error":{"message":"scripted failure"}})"));
}

void ChatFixture::removeKey() {
    await(temp_.secure->remove(QStringLiteral("deepseek_api_key")));
}

void ChatFixture::storeKey(const QString& key) {
    await(temp_.secure->write(QStringLiteral("deepseek_api_key"), key));
}

void ChatFixture::settle() {
    await(temp_.core->tasks().whenIdle());
}

QString ChatFixture::storedText(const QString& key) const {
    return temp_.core->prefs().getString(key).value_or(QString());
}

namespace {
void registerChatFixture() {
    qmlRegisterType<ChatFixture>("TideloTest", 1, 0, "ChatFixture");
}
}  // namespace

// Registered with the runner's other test types as soon as the application exists.
Q_COREAPP_STARTUP_FUNCTION(registerChatFixture)

}  // namespace tidelo::test
