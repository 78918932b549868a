#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include "app_services.h"
#include "providers/user_provider.h"

namespace tidelo {

class BackendApiService;

// The add-contact page: looks the friend code up on the backend, registers the contact there
// under the display name and hands the new contact back (`added`) for the community tab to store.
// Without a backend session the device signs in first; what cannot be done comes back as a
// `failed` text for an error toast, and the form keeps what was typed.
class AddContactController : public QObject {
    Q_OBJECT
    Q_PROPERTY(tidelo::AppServices* services READ services WRITE setServices NOTIFY stateChanged)
    // A save runs (the button reads "添加中…" and is off). Stays set once a contact came back:
    // the page closes then.
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    // The backend client holds a session; without one the page says that adding needs the server.
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY stateChanged)

public:
    explicit AddContactController(QObject* parent = nullptr);

    UserProvider* userProvider() const { return user_; }
    AppServices* services() const { return services_; }
    void setServices(AppServices* services);
    bool saving() const { return saving_; }
    bool signedIn() const;

    // Starts adding: `added` or `failed` follows (`failed` at once for a blank code, and nothing
    // is sent then). Ignored while a save runs.
    Q_INVOKABLE void save(const QString& code, const QString& remark, const QString& relationship,
                          const QString& avatarEmoji);

    // Reads the session again (another page, e.g. the friend-code sheet, may have signed in).
    Q_INVOKABLE void refreshSession() { emit stateChanged(); }

signals:
    void stateChanged();
    // The contact as registered on the backend (CareContact::toVariant()).
    void added(const QVariantMap& contact);
    void failed(const QString& message);

private:
    QCoro::Task<void> _save(BackendApiService* backend, QString code, QString remark, QString relationship,
                            QString avatarEmoji);

    QPointer<UserProvider> user_;
    QPointer<AppServices> services_;
    bool saving_ = false;
};

}  // namespace tidelo
