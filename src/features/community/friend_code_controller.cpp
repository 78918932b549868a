/*
 * Asks the backend for the friend code or its renewal in a background coroutine and reports the
 * outcome through one signal. The C++ constructor starts the load itself, while an element built
 * in QML waits for componentComplete(), when its required properties are set. Both paths and
 * rotate() meet in start(), and _fetch() clears the loading flag that rotate() checks.
 */
#include "features/community/friend_code_controller.h"

#include "features/community/services/friend_code_contact.h"
#include "services/backend_api_service.h"
#include "utils/background_tasks.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

FriendCodeController::FriendCodeController(QObject* parent) : QObject(parent) {}

FriendCodeController::FriendCodeController(BackendApiService& backendApi, BackgroundTasks& tasks,
                                           QObject* parent)
    : QObject(parent), backendApi_(&backendApi), tasks_(&tasks) {
    start(false);
}

void FriendCodeController::rotate() {
    // The flag is true from construction, so a renewal requested before the first load has
    // answered is dropped too.
    if (loading_) return;
    loading_ = true;
    emit stateChanged();
    start(true);
}

void FriendCodeController::start(bool rotate) {
    tasks_->start(_fetch(backendApi_, rotate), rotate ? QStringLiteral("FriendCodeSheet: rotate")
                                                      : QStringLiteral("FriendCodeSheet: load"));
}

QCoro::Task<void> FriendCodeController::_fetch(BackendApiService* backend, bool rotate) {
    // Becomes null if the controller is destroyed during an await; until it is checked, only
    // locals and parameters are used, hence the backend passed as an argument.
    QPointer<FriendCodeController> self(this);
    nlohmann::ordered_json answer;
    std::exception_ptr failure;
    try {
        co_await ensureCareSession(*backend);
        if (rotate)
            answer = co_await backend->rotateFriendCode();
        else
            answer = co_await backend->getFriendCode();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    loading_ = false;
    if (failure) {
        log::line(
            QStringLiteral("FriendCodeSheet: %1 failed: %2")
                .arg(rotate ? QStringLiteral("rotate") : QStringLiteral("load"), describeException(failure)));
        errorMessage_ = careFailureMessage(failure);
    } else {
        const auto it = answer.find("friendCode");
        // An answer without a text "friendCode" still counts as success: the code becomes empty,
        // no message shows and canCopy() is false.
        friendCode_ = it != answer.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                            : QString();
        errorMessage_.clear();
    }
    emit stateChanged();
}

}  // namespace tidelo
