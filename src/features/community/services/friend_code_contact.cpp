/*
 * Turns a friend code into a care contact through two backend calls, a lookup and then a
 * registration, and words the failures for the user. ensureCareSession signs in when there is no
 * session yet, and careFailureMessage turns whatever exception a care call ended with into text.
 * No state is kept here: the contact is returned, and storing it is left to the caller.
 */
#include "features/community/services/friend_code_contact.h"

#include "services/backend_api_service.h"
#include "utils/backend_api_error_message.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

QString resolveContactNickname(const QString& remark, const nlohmann::ordered_json& lookupAnswer) {
    const QString trimmedRemark = remark.trimmed();
    if (!trimmedRemark.isEmpty()) return trimmedRemark;
    const auto it = lookupAnswer.find("nickname");
    // A missing nickname, a JSON null or a number all fall through to the default name;
    // get<std::string>() would throw on a value that is not a string.
    if (it != lookupAnswer.end() && it->is_string()) {
        const QString nickname = QString::fromStdString(it->get<std::string>()).trimmed();
        if (!nickname.isEmpty()) return nickname;
    }
    return QStringLiteral("水友");
}

QCoro::Task<CareContact> addContactByFriendCode(BackendApiService& backend, QString code, QString remark,
                                                QString relationship, QString avatarEmoji) {
    const QString normalised = code.trimmed().toUpper();
    if (normalised.isEmpty()) throw UserFacingError(QStringLiteral("请输入好友短码"));
    const nlohmann::ordered_json answer = co_await backend.lookupFriendCode(normalised);
    // lookupFriendCode has checked that "userId" is a text.
    const QString userId = QString::fromStdString(answer.at("userId").get<std::string>());
    const QString name = resolveContactNickname(remark, answer);
    // Awaited before the contact is built: if the registration throws, no contact is returned that
    // the backend does not have.
    co_await backend.createCareContact(userId, name);

    CareContact contact;
    contact.id = userId;
    contact.name = name;
    // Any value other than "family", including an empty one, is stored as "friend".
    contact.relationship =
        relationship == QLatin1String("family") ? QStringLiteral("family") : QStringLiteral("friend");
    contact.avatarEmoji = avatarEmoji;
    // Starting figures that do not come from the lookup: 0 of 2000 ml drunk.
    contact.mockDailyGoalMl = 2000;
    contact.mockTodayMl = 0;
    co_return contact;
}

QCoro::Task<void> ensureCareSession(BackendApiService& backend) {
    if (backend.isSignedIn()) co_return;
    std::exception_ptr failure;
    try {
        co_await backend.ensureAuthenticated();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log::line(QStringLiteral("Care: sign-in before a friend-code call failed: %1")
                      .arg(describeException(failure)));
        throw UserFacingError(QStringLiteral("无法登录润汀记服务器：") + backendApiErrorMessage(failure));
    }
}

QString careFailureMessage(const std::exception_ptr& failure) {
    try {
        // Rethrowing is how the type inside an exception_ptr is found out. The pointer must not be
        // null, since std::rethrow_exception requires an exception to throw.
        std::rethrow_exception(failure);
    } catch (const UserFacingError& e) {
        return e.message();
    } catch (...) {
        return backendApiErrorMessage(std::current_exception());
    }
}

}  // namespace tidelo
