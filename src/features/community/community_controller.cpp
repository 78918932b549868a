/*
 * Joins the user, heart and plaza providers into what the community tab reads and does. Reading
 * methods build fresh variant lists from the providers' current state, and a change in any of the
 * three is passed on as `changed`. Actions check their input, then start a coroutine through the
 * user provider's task runner and report the outcome by signal where there is one. The coroutines
 * hold QPointers to the controller and the providers, because either may be destroyed while a call
 * is suspended. `loaded_`, `refreshing_` and `sending_` keep refreshes and group sends from
 * overlapping.
 */
#include "features/community/community_controller.h"

#include <QPointer>

#include "features/community/providers/heart_provider.h"
#include "features/community/providers/plaza_provider.h"
#include "features/community/utils/community_view_logic.h"
#include "platform/clock.h"
#include "services/backend_api_service.h"
#include "providers/user_provider.h"
#include "storage/database.h"
#include "utils/backend_api_error_message.h"
#include "utils/background_tasks.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

CommunityController::CommunityController(UserProvider& user, HeartProvider& heart, PlazaProvider& plaza,
                                         QObject* parent)
    : QObject(parent), user_(user), heart_(heart), plaza_(plaza) {
    connect(&user_, &UserProvider::changed, this, &CommunityController::changed);
    connect(&heart_, &HeartProvider::changed, this, &CommunityController::changed);
    connect(&plaza_, &PlazaProvider::changed, this, &CommunityController::changed);
}

QVariantList CommunityController::contacts() const {
    QVariantList list;
    for (const CareContact& contact : heart_.contacts()) {
        QVariantMap map = contact.toVariant();
        // Added to the map here because the colour is derived from the progress and is not part of
        // toVariant().
        map.insert(QStringLiteral("ringColor"), community::ringColor(contact.progress()));
        list.append(map);
    }
    return list;
}

CareContactListModel* CommunityController::contactModel() const {
    return heart_.contactModel();
}

namespace {

// Shared by the joined and the discoverable list, so both carry the same keys: the challenge's own
// plus the badge emoji and the completed flag.
QVariantList challengeItems(const QList<Challenge>& challenges) {
    QVariantList list;
    for (const Challenge& challenge : challenges) {
        QVariantMap map = challenge.toVariant();
        map.insert(QStringLiteral("badgeEmoji"), community::badgeEmoji(challenge.rewardBadgeId));
        map.insert(QStringLiteral("completed"), challenge.isCompleted());
        list.append(map);
    }
    return list;
}

}  // namespace

QVariantList CommunityController::joinedChallenges() const {
    return challengeItems(plaza_.joinedChallenges());
}

QVariantList CommunityController::discoverChallenges() const {
    return challengeItems(plaza_.discoverChallenges());
}

int CommunityController::streakDays() const { return user_.streakDays(); }
int CommunityController::todayMl() const { return user_.todayMl(); }
int CommunityController::dailyGoalMl() const { return user_.dailyGoalMl(); }
// Reaching the goal exactly counts: 2000 of 2000 ml is done, 1999 is not.
bool CommunityController::todayDone() const { return user_.todayMl() >= user_.dailyGoalMl(); }

QVariantList CommunityController::weekDays() const {
    QVariantList list;
    // Today's amount and goal are passed besides the monthly hits, together with the user
    // provider's clock, so the week is computed from one reading of the time.
    const auto cells =
        community::weekCalendar(user_.clock().now(), user_.monthlyHits(), user_.todayMl(), user_.dailyGoalMl());
    for (const auto& cell : cells) {
        list.append(QVariantMap{
            {QStringLiteral("label"), cell.label},
            {QStringLiteral("dayOfMonth"), cell.dayOfMonth},
            {QStringLiteral("today"), cell.today},
            {QStringLiteral("hit"), cell.hit},
            {QStringLiteral("future"), cell.future},
        });
    }
    return list;
}

QString CommunityController::remindButtonText(bool reminded, double progress) {
    return community::remindButtonText(reminded, progress);
}

bool CommunityController::shouldPulse(bool reminded, double progress) {
    return community::shouldPulse(reminded, progress);
}

void CommunityController::load() {
    user_.tasks().start(_load(), QStringLiteral("CommunityScreen: load"));
}

void CommunityController::remindContact(const QString& contactId) {
    user_.tasks().start(_sendOne(contactId), QStringLiteral("CommunityScreen: remindContact"));
}

// Answers at once with a code when nothing is started, or with an empty string once the send is
// under way. The real outcome follows as groupSent or groupSendFailed.
QString CommunityController::sendToSelected(const QString& message, const QStringList& selectedIds) {
    const QString text = message.trimmed();
    if (text.isEmpty()) return QStringLiteral("empty");
    if (sending_) return QStringLiteral("empty");
    // Checked before sending_ is set, so a refusal leaves no state behind. _sendGroup() picks the
    // recipients again from the ids.
    if (community::selectedRecipients(heart_.contacts(), selectedIds).isEmpty())
        return QStringLiteral("noRecipients");
    // Must precede the call of _sendGroup(), which runs up to its first suspension right away and
    // clears the flag when it ends.
    sending_ = true;
    emit changed();
    user_.tasks().start(_sendGroup(text, selectedIds), QStringLiteral("CommunityScreen: sendCare"));
    return QString();
}

void CommunityController::joinChallenge(const QString& id) {
    user_.tasks().start(plaza_.joinChallenge(id), QStringLiteral("CommunityScreen: joinChallenge"));
}

void CommunityController::addContact(const QVariantMap& contact) {
    CareContact added;
    added.id = contact.value(QStringLiteral("id")).toString();
    added.name = contact.value(QStringLiteral("name")).toString();
    // Only "family" is kept as such; a missing or different value becomes "friend".
    added.relationship = contact.value(QStringLiteral("relationship")) == QLatin1String("family")
                             ? QStringLiteral("family")
                             : QStringLiteral("friend");
    // For this and the two amounts below, the value the new CareContact already has serves as the
    // fallback, so a key absent from the map keeps the default.
    added.avatarEmoji = contact.value(QStringLiteral("avatarEmoji"), added.avatarEmoji).toString();
    added.mockDailyGoalMl = contact.value(QStringLiteral("mockDailyGoalMl"), added.mockDailyGoalMl).toInt();
    added.mockTodayMl = contact.value(QStringLiteral("mockTodayMl"), added.mockTodayMl).toInt();
    // Every contact is someone on the backend: without an id there is nothing to keep.
    if (added.id.isEmpty()) return;
    user_.tasks().start(_addContact(added), QStringLiteral("CommunityScreen: addContact"));
}

void CommunityController::removeContact(const QString& contactId) {
    if (contactId.isEmpty()) return;
    user_.tasks().start(_removeContact(contactId), QStringLiteral("CommunityScreen: removeContact"));
}

// Reports exactly one of contactRemoved and contactRemoveFailed, unless the controller is gone by
// then. The id is a copy, as it is needed again after the wait.
QCoro::Task<void> CommunityController::_removeContact(QString contactId) {
    QPointer<CommunityController> self(this);
    QPointer<HeartProvider> heart(&heart_);
    QString failure;
    try {
        co_await heart->removeContact(contactId);
    } catch (...) {
        // The readable text goes to the user, the technical description only to the log. An empty
        // `failure` stands for success below.
        failure = backendApiErrorMessage(std::current_exception());
        log::line(QStringLiteral("CommunityScreen: removing the contact failed: ") +
                  describeException(std::current_exception()));
    }
    if (!self) co_return;
    if (failure.isEmpty())
        emit contactRemoved(contactId);
    else
        emit contactRemoveFailed(failure);
}

void CommunityController::refresh() {
    // Does nothing until the first _load() has ended, nor while an earlier refresh is still
    // running.
    if (!loaded_ || refreshing_) return;
    const qint64 now = user_.clock().now().toMSecsSinceEpoch();
    // At least five seconds lie between two starts: after one at 10000 ms, a call at 14999 is
    // dropped and one at 15000 runs. A clock set back, say to 9000, does not block, and 0 means no
    // refresh has started yet.
    if (lastRefreshMs_ != 0 && now - lastRefreshMs_ < 5000 && now >= lastRefreshMs_) return;
    lastRefreshMs_ = now;
    // Set before _refresh() is called, which would otherwise have its reset overwritten if it
    // finished without suspending.
    refreshing_ = true;
    user_.tasks().start(_refresh(), QStringLiteral("CommunityScreen: refresh"));
}

// Reloads only the heart provider; the plaza is left alone. No signal is sent from here, since the
// provider's own `changed` is already forwarded.
QCoro::Task<void> CommunityController::_refresh() {
    QPointer<CommunityController> self(this);
    QPointer<HeartProvider> heart(&heart_);
    co_await heart->load();
    if (self) refreshing_ = false;
}

QVariantList CommunityController::receivedNudges() const {
    QVariantList list;
    for (const CareRecord& r : heart_.records()) {
        // Keeps records addressed to "你" that someone else sent; the user's own sends are skipped.
        if (r.toLabel != QStringLiteral("你") || r.fromLabel == QStringLiteral("你")) continue;
        // Month and day are not padded, hours and minutes are: 5 March, 08:05 reads "3月5日 08:05".
        list.append(QVariantMap{{QStringLiteral("from"), r.fromLabel},
                                {QStringLiteral("message"), r.message},
                                {QStringLiteral("time"), QStringLiteral("%1月%2日 %3")
                                                             .arg(r.sentAt.date().month())
                                                             .arg(r.sentAt.date().day())
                                                             .arg(r.sentAt.toString(QStringLiteral("HH:mm")))}});
        // Stops at five matches, taken in the provider's order; skipped records do not count.
        if (list.size() == 5) break;
    }
    return list;
}

// Maps the backend's reason for refusing a sign-up to a prompt. Any other value gives an empty
// text, meaning no invite code is asked for.
QString CommunityController::invitePrompt() const {
    const QString refusal = heart_.backend().signUpRefusal();
    if (refusal == QLatin1String("INVITE_REQUIRED")) return QStringLiteral("此服务器需要邀请码才能注册，请输入管理员给你的邀请码");
    if (refusal == QLatin1String("INVITE_INVALID")) return QStringLiteral("邀请码无效、已用过或已过期，请向管理员要一个新的");
    return {};
}

void CommunityController::joinWithInvite(const QString& code) {
    if (code.trimmed().isEmpty()) return;
    user_.tasks().start(_joinWithInvite(code), QStringLiteral("CommunityScreen: joinWithInvite"));
}

QCoro::Task<void> CommunityController::_joinWithInvite(QString code) {
    QPointer<CommunityController> self(this);
    QPointer<HeartProvider> heart(&heart_);
    BackendApiService& backend = heart->backend();
    // Has to come before ensureAuthenticated(), so that the code is in place when the sign-in
    // runs.
    backend.setInviteCode(code);
    QString failure;
    try {
        co_await backend.ensureAuthenticated();
    } catch (...) {
        failure = backendApiErrorMessage(std::current_exception());
    }
    if (!self) co_return;
    // Sent on success and failure alike, because the attempt may have changed the refusal that
    // invitePrompt() reads.
    emit changed();
    if (!failure.isEmpty()) {
        emit inviteFailed(failure);
        co_return;
    }
    // Said once the tab shows the contacts of the new session, so nothing of the join is still
    // on its way when the page (or a test) moves on.
    if (heart) co_await heart->load();
    // Checked a second time: loading the contacts suspended again, and the page may have closed in
    // between.
    if (!self) co_return;
    emit inviteAccepted();
}

QCoro::Task<void> CommunityController::_addContact(CareContact contact) {
    QPointer<CommunityController> self(this);
    QPointer<HeartProvider> heart(&heart_);
    // Copied first, because the contact is moved into the provider and contactAdded still needs
    // the id.
    const QString id = contact.id;
    QString failure;
    try {
        co_await heart->addContact(std::move(contact));
    } catch (const StoreError& e) {
        // A storage error brings its own text for the user. Anything else gets the general
        // message, with the details in the log.
        failure = e.message();
    } catch (...) {
        failure = QStringLiteral("保存失败，请重试");
        log::line(QStringLiteral("CommunityScreen: storing the new contact failed: ") +
                  describeException(std::current_exception()));
    }
    if (!self) co_return;
    // The backend has the contact already, so it comes back with the next reconciliation; until
    // then the user is told it is not on this device, never that it was added.
    if (failure.isEmpty())
        emit contactAdded(id);
    else
        emit contactAddFailed(failure);
}

QCoro::Task<void> CommunityController::_load() {
    QPointer<CommunityController> self(this);
    QPointer<HeartProvider> heart(&heart_);
    QPointer<PlazaProvider> plaza(&plaza_);
    // Both loads handle their own failures; the screen leaves its spinner whatever happened.
    try {
        co_await heart->load();
        // The plaza is checked only now, as it may have gone while the contacts were loading. The
        // two loads run one after the other.
        if (plaza) co_await plaza->load();
    } catch (...) {
        log::line(QStringLiteral("CommunityScreen: load failed: ") + describeException(std::current_exception()));
    }
    if (!self) co_return;
    // Set even after a failed load, which also opens the way for refresh() to try again later.
    loaded_ = true;
    emit changed();
}

QCoro::Task<void> CommunityController::_sendOne(QString contactId) {
    QPointer<CommunityController> self(this);
    QPointer<HeartProvider> heart(&heart_);
    const QStringList ids{contactId};
    // Uses the same selection as a group send, with a single id. If the contact has left the list,
    // this ends without a signal.
    QList<CareContact> recipients = community::selectedRecipients(heart->contacts(), ids);
    if (recipients.isEmpty()) co_return;
    QString message = QString::fromUtf8(kCardMessage);
    co_await heart->sendCare(message, recipients);
    // Sent only after the care message went through. This path leaves sending_ alone, so a
    // reminder from a card does not hold up a group send.
    if (self) emit careSent(contactId);
}

QCoro::Task<void> CommunityController::_sendGroup(QString message, QStringList selectedIds) {
    QPointer<CommunityController> self(this);
    QPointer<HeartProvider> heart(&heart_);
    QPointer<PlazaProvider> plaza(&plaza_);
    bool sent = false;
    try {
        // Resolved from the current contacts rather than handed over by sendToSelected(), which
        // passes on only the ids.
        QList<CareContact> recipients = community::selectedRecipients(heart->contacts(), selectedIds);
        co_await heart->sendCare(message, recipients);
        if (plaza) co_await plaza->refresh();
        // Reached only when both awaited calls returned without throwing; it selects the signal at
        // the end.
        sent = true;
    } catch (...) {
        // Not reported as sent; the panel stays open so the user can try again.
        log::line(QStringLiteral("CommunityScreen: group send failed: ") +
                  describeException(std::current_exception()));
    }
    if (!self) co_return;
    // Cleared and announced before the result signal, so a handler of groupSent or groupSendFailed
    // can already start the next send.
    sending_ = false;
    emit changed();
    if (sent)
        emit groupSent();
    else
        emit groupSendFailed();
}

}  // namespace tidelo
