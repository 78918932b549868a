#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include "providers/user_provider.h"
#include "qml_fixtures.h"
#include "support/fake_chat_server.h"
#include "support/temp_core.h"

namespace tidelo::test {

// A loaded UserProvider whose AI route points at a fake chat-completions service on 127.0.0.1
// with a stored key, for the Qt Quick tests of the chat tab: `ChatFixture {}` from
// "import TideloTest". Script the replies before the screen sends anything.
class ChatFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(tidelo::UserProvider* userProvider READ userProvider CONSTANT)

public:
    explicit ChatFixture(QObject* parent = nullptr);
    ~ChatFixture() override;

    UserProvider* userProvider() const { return &temp_.core->user(); }
    // The core's objects of these names, to build a screen with (see AppObjects).
    Q_INVOKABLE QVariantMap given(const QStringList& names) { return objects_.given(*temp_.core, names); }

    // A text answer streamed in these pieces, `pauseMs` before each.
    Q_INVOKABLE void enqueueText(const QStringList& pieces, int pauseMs = 20);
    // One tool call (id "call_1"), and then the text answer to its result.
    Q_INVOKABLE void enqueueToolCall(const QString& name, const QVariantMap& arguments, const QString& thenText);
    // An error answer with this status.
    Q_INVOKABLE void enqueueError(int status);
    Q_INVOKABLE void removeKey();
    Q_INVOKABLE void storeKey(const QString& key);
    Q_INVOKABLE int requestCount() const { return int(server_.requests().size()); }
    // A header of request `index` as the fake service received it ("" when absent).
    Q_INVOKABLE QString requestHeader(int index, const QString& name) const {
        return QString::fromUtf8(server_.requests().at(size_t(index)).header(name.toUtf8()));
    }
    // Waits until every operation started without waiting has finished.
    Q_INVOKABLE void settle();
    Q_INVOKABLE QString storedText(const QString& key) const;

private:
    mutable TempCore temp_;
    AppObjects objects_;
    FakeChatServer server_;
};

}  // namespace tidelo::test
