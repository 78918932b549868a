#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QTimer>

#include "features/chat/chat_message_model.h"

class QNetworkAccessManager;

namespace tidelo {

class AppCore;
class BackendApiService;
class BackgroundTasks;
class ChatStorageService;
class Clock;
class DebugService;
class MemoryService;
class NotificationService;
class ObjectStore;
class PreferenceStore;
class SecureStore;
class UserProvider;

class ChatProvider;

// The view helper behind the "AI 助手" tab. It builds the tab's one ChatProvider (kept for as
// long as the tab lives), which loads its AI route and the stored conversation, and then mirrors the provider for the screen: the visible messages as a list
// model (each change of a message updates its row alone), whether an answer is being generated,
// whether the typing dots and the starter questions show. The screen's actions (send, clear,
// leave) start the provider's work without waiting for it.
//
// One per page, built by the composition root on the objects it works on (Services) as the page
// is built, and handed to it: its set-up starts then.
class ChatController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A chat page's controller is built by the composition root")
    Q_PROPERTY(tidelo::ChatMessageModel* messages READ messages CONSTANT)
    // The stored conversation has been loaded.
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    // The ChatProvider exists (its AI route has been loaded).
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(bool generating READ generating NOTIFY changed)
    // A message can be sent now: the provider exists and is not generating.
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
    Q_PROPERTY(bool showTyping READ showTyping NOTIFY changed)
    Q_PROPERTY(bool showSuggestions READ showSuggestions NOTIFY changed)

public:
    // What it works on: the chat reads the user's day, runs the tools and reads its AI route
    // through them.
    struct Services {
        UserProvider& user;
        BackgroundTasks& tasks;
        DebugService& debug;
        ChatStorageService& chatStorage;
        MemoryService& memory;
        Clock& clock;
        ObjectStore& objects;
        NotificationService& notifications;
        PreferenceStore& prefs;
        SecureStore& secureStore;
        BackendApiService& backendApi;
        QNetworkAccessManager& network;
    };
    // The core's own (the tests).
    static Services servicesOf(AppCore& core);
    // Starts the set-up at once.
    explicit ChatController(Services services, QObject* parent = nullptr);
    ~ChatController() override;

    ChatMessageModel* messages() { return &model_; }
    bool ready() const { return ready_; }
    bool available() const;
    bool generating() const { return generating_; }
    bool canSend() const;
    bool showTyping() const { return showTyping_; }
    bool showSuggestions() const { return showSuggestions_; }
    ChatProvider* provider() const { return provider_; }

    // Hands the text to the provider. False (nothing happens) when it is blank, there is no
    // route yet or a message is still on its way; the screen clears its field on true. The
    // provider reads its route again first (see ChatProvider::sendMessage).
    Q_INVOKABLE bool send(const QString& text);
    // Starts over with the welcome message; works at any time, also while an answer runs. When the
    // store refuses, the conversation stays as it was and actionFailed follows.
    Q_INVOKABLE void clearHistory();
    // The user leaves the chat: files a summary of the conversation when one is due (more than
    // two user messages). True when a summary was started.
    Q_INVOKABLE bool leave();

    // The set-up the screen starts when it is first built (exposed for tests).
    QCoro::Task<void> initServices();

    // How long a streaming bubble keeps its text before the next streamed piece is shown: every
    // update re-renders the whole answer as rich text, so longer answers are refreshed less often.
    static int streamRefreshMs(qsizetype contentLength);

signals:
    void readyChanged();
    void changed();
    // A tool did something worth a short notice ("💧 已记录 250ml").
    void toolNotice(const QString& text);
    // An action of the screen could not be stored (the failure is logged); shown as an error toast.
    void actionFailed(const QString& message);

private:
    // The flags the screen shows, from the provider's state and the rows shown.
    void sync();
    // One message's row, from its current state (held back while it streams, see streamRefreshMs).
    void updateRow(const QString& id);
    void showRow(const QString& id);
    // Every row again (the history was loaded or cleared).
    void resetRows();

    Services services_;
    ChatProvider* provider_ = nullptr;  // a child; lives as long as the controller
    ChatMessageModel model_;
    QTimer streamRefresh_;
    // The streaming message whose newest text waits for the refresh ("" for none).
    QString streamPendingId_;
    bool ready_ = false;
    bool availableShown_ = false;
    bool canSendShown_ = false;
    bool generating_ = false;
    bool showTyping_ = false;
    bool showSuggestions_ = false;
};

}  // namespace tidelo
