/*
 * Drives one attempt to add a contact by friend code. save() checks the input and starts the
 * _save() coroutine, which makes sure there is a session, registers the contact and reports
 * through `added` or `failed`. The saving flag spans the whole attempt and keeps a second one from
 * starting.
 */
#include "features/community/add_contact_controller.h"

#include "features/community/services/friend_code_contact.h"
#include "services/backend_api_service.h"
#include "utils/background_tasks.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

// Leaves the service pointers null: the required properties fill them, and componentComplete()
// then reads the session.
AddContactController::AddContactController(QObject* parent) : QObject(parent) {}

AddContactController::AddContactController(BackendApiService& backendApi, BackgroundTasks& tasks,
                                           QObject* parent)
    : QObject(parent), backendApi_(&backendApi), tasks_(&tasks) {
    refreshSession();
}

void AddContactController::refreshSession() {
    signedIn_ = backendApi_->isSignedIn();
    emit stateChanged();
}

void AddContactController::save(const QString& code, const QString& remark, const QString& relationship,
                                const QString& avatarEmoji) {
    if (saving_) return;
    if (code.trimmed().isEmpty()) {
        emit failed(QStringLiteral("请输入好友短码"));
        return;
    }
    // Set before _save() is called, because a QCoro task runs at once up to its first suspension
    // and may already clear the flag on a failure.
    saving_ = true;
    emit stateChanged();
    tasks_->start(_save(backendApi_, code, remark, relationship, avatarEmoji),
                  QStringLiteral("AddContactScreen: save"));
}

// The texts are taken by value, since the caller's references may be gone once the coroutine
// suspends. The backend comes in as a pointer, so the awaited steps need nothing from the
// controller.
QCoro::Task<void> AddContactController::_save(BackendApiService* backend, QString code, QString remark,
                                              QString relationship, QString avatarEmoji) {
    QPointer<AddContactController> self(this);
    std::optional<CareContact> contact;
    std::exception_ptr failure;
    try {
        co_await ensureCareSession(*backend);
        contact = co_await addContactByFriendCode(*backend, code, remark, relationship, avatarEmoji);
    } catch (...) {
        // Only kept here; it is reported after the check that the controller still exists.
        failure = std::current_exception();
    }
    // The page was left meanwhile: nothing to show, nothing handed back (a contact the backend
    // registered all the same comes back with the next reconciliation of the list).
    if (!self) co_return;
    if (failure) {
        log::line(QStringLiteral("AddContactScreen: adding failed: %1").arg(describeException(failure)));
        // Cleared before refreshSession(), whose stateChanged then announces both the flag and the
        // session.
        saving_ = false;
        refreshSession();
        emit failed(careFailureMessage(failure));
        co_return;
    }
    refreshSession();  // a first sign-in may have happened
    emit added(contact->toVariant());
}

}  // namespace tidelo
