#pragma once

#include <QCoroTask>
#include <QString>
#include <exception>

#include "features/community/models/care_contact.h"
#include "utils/json.h"

namespace tidelo {

class BackendApiService;

// Adding a care contact by friend code, as the add-contact form does it: the code is looked up
// (trimmed, upper-cased), the contact is registered on the backend under the display name, and
// the new CareContact is returned for HeartProvider::addContact. Registering first means the next
// reconciliation of the contact list keeps it.
//
// Throws UserFacingError("请输入好友短码") for a blank code (nothing is sent); backend failures
// come through as they are, for backendApiErrorMessage.
QCoro::Task<CareContact> addContactByFriendCode(BackendApiService& backend, QString code, QString remark,
                                                QString relationship, QString avatarEmoji);

// The remark when it is not blank; else the looked-up nickname, trimmed, when there is one; else
// "水友".
QString resolveContactNickname(const QString& remark, const nlohmann::ordered_json& lookupAnswer);

// Friend codes and contacts live on the backend only. Without an access token the device signs in
// first, as at start-up (the sign-in then may have failed only because the backend was not
// reachable yet); when that fails too, the care call cannot be made and the user is told why:
// UserFacingError("无法登录润汀记服务器：{reason}").
QCoro::Task<void> ensureCareSession(BackendApiService& backend);

// The text a failed care call shows: a UserFacingError as it stands, anything else through
// backendApiErrorMessage.
QString careFailureMessage(const std::exception_ptr& failure);

}  // namespace tidelo
