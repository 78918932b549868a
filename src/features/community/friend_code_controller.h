#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>

namespace tidelo {

class BackendApiService;
class BackgroundTasks;

// "我的好友短码": the user's own friend code from the backend, and its renewal. Loading starts as
// soon as it is built. A failure shows its message in place of the code (which is kept
// but not shown) until a later success; copying is possible only while a code is shown.
class FriendCodeController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_MOC_INCLUDE("service_types.h")
    // What it works on, each set once by the sheet that builds it.
    Q_PROPERTY(tidelo::BackendApiService* backendApi MEMBER backendApi_ REQUIRED)
    Q_PROPERTY(tidelo::BackgroundTasks* tasks MEMBER tasks_ REQUIRED)
    Q_PROPERTY(QString friendCode READ friendCode NOTIFY stateChanged)
    // The failure of the last load or renewal ("" when it succeeded).
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    // True from the start until the first answer, and during a renewal.
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    // Not loading, no failure, and a code to copy.
    Q_PROPERTY(bool canCopy READ canCopy NOTIFY stateChanged)

public:
    explicit FriendCodeController(QObject* parent = nullptr);

    // Starts the load at once.
    FriendCodeController(BackendApiService& backendApi, BackgroundTasks& tasks, QObject* parent = nullptr);

    void classBegin() override {}
    void componentComplete() override { start(false); }
    QString friendCode() const { return friendCode_; }
    QString errorMessage() const { return errorMessage_; }
    bool loading() const { return loading_; }
    bool canCopy() const { return !loading_ && errorMessage_.isEmpty() && !friendCode_.isEmpty(); }

    // Asks the backend for a new code (the old one stops working there). Ignored while loading.
    Q_INVOKABLE void rotate();

signals:
    void stateChanged();

private:
    void start(bool rotate);
    QCoro::Task<void> _fetch(BackendApiService* backend, bool rotate);

    BackendApiService* backendApi_ = nullptr;
    BackgroundTasks* tasks_ = nullptr;
    QString friendCode_;
    QString errorMessage_;
    bool loading_ = true;
};

}  // namespace tidelo
