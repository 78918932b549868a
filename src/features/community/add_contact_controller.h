#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>

namespace tidelo {

class BackendApiService;
class BackgroundTasks;

// The add-contact page: looks the friend code up on the backend, registers the contact there
// under the display name and hands the new contact back (`added`) for the community tab to store.
// Without a backend session the device signs in first; what cannot be done comes back as a
// `failed` text for an error toast, and the form keeps what was typed.
class AddContactController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_MOC_INCLUDE("service_types.h")
    // What it works on, each set once by the page that builds it.
    Q_PROPERTY(tidelo::BackendApiService* backendApi MEMBER backendApi_ REQUIRED)
    Q_PROPERTY(tidelo::BackgroundTasks* tasks MEMBER tasks_ REQUIRED)
    // A save runs (the button reads "添加中…" and is off). Stays set once a contact came back:
    // the page closes then.
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    // The backend client holds a session; without one the page says that adding needs the server.
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY stateChanged)

public:
    explicit AddContactController(QObject* parent = nullptr);

    AddContactController(BackendApiService& backendApi, BackgroundTasks& tasks, QObject* parent = nullptr);

    void classBegin() override {}
    void componentComplete() override { refreshSession(); }

    bool saving() const { return saving_; }
    bool signedIn() const { return signedIn_; }

    // Starts adding: `added` or `failed` follows (`failed` at once for a blank code, and nothing
    // is sent then). Ignored while a save runs.
    Q_INVOKABLE void save(const QString& code, const QString& remark, const QString& relationship,
                          const QString& avatarEmoji);

    // Reads the session again (another page, e.g. the friend-code sheet, may have signed in).
    Q_INVOKABLE void refreshSession();

signals:
    void stateChanged();
    // The contact as registered on the backend (CareContact::toVariant()).
    void added(const QVariantMap& contact);
    void failed(const QString& message);

private:
    QCoro::Task<void> _save(BackendApiService* backend, QString code, QString remark, QString relationship,
                            QString avatarEmoji);

    BackendApiService* backendApi_ = nullptr;
    BackgroundTasks* tasks_ = nullptr;
    bool saving_ = false;
    bool signedIn_ = false;
};

}  // namespace tidelo
