#include "features/community/services/friend_code_contact.h"

#include "services/backend_api_service.h"
#include "utils/errors.h"

namespace tidelo {

QString resolveContactNickname(const QString& remark, const nlohmann::ordered_json& lookupAnswer) {
    const QString trimmedRemark = remark.trimmed();
    if (!trimmedRemark.isEmpty()) return trimmedRemark;
    const auto it = lookupAnswer.find("nickname");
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
    co_await backend.createCareContact(userId, name);

    CareContact contact;
    contact.id = userId;
    contact.name = name;
    contact.relationship =
        relationship == QLatin1String("family") ? QStringLiteral("family") : QStringLiteral("friend");
    contact.avatarEmoji = avatarEmoji;
    contact.mockDailyGoalMl = 2000;
    contact.mockTodayMl = 0;
    co_return contact;
}

}  // namespace tidelo
