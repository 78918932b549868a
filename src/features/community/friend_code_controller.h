#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include "app_services.h"
#include "providers/user_provider.h"

namespace tidelo {

class BackendApiService;

// "我的好友短码": the user's own friend code from the backend, and its renewal. Loading starts as
// soon as the provider is set. A failure shows its message in place of the code (which is kept
// but not shown) until a later success; copying is possible only while a code is shown.
class FriendCodeController : public QObject {
    Q_OBJECT
    Q_PROPERTY(tidelo::AppServices* services READ services WRITE setServices NOTIFY stateChanged)
    Q_PROPERTY(QString friendCode READ friendCode NOTIFY stateChanged)
    // The failure of the last load or renewal ("" when it succeeded).
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    // True from the start until the first answer, and during a renewal.
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    // Not loading, no failure, and a code to copy.
    Q_PROPERTY(bool canCopy READ canCopy NOTIFY stateChanged)

public:
    explicit FriendCodeController(QObject* parent = nullptr);

    UserProvider* userProvider() const { return user_; }
    // The first provider starts the load.
    AppServices* services() const { return services_; }
    void setServices(AppServices* services);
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

    QPointer<UserProvider> user_;
    QPointer<AppServices> services_;
    QString friendCode_;
    QString errorMessage_;
    bool loading_ = true;
};

}  // namespace tidelo
