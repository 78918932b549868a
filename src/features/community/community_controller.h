#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "features/community/models/care_contact.h"

namespace tidelo {

class CareContactListModel;
class HeartProvider;
class PlazaProvider;
class UserProvider;

// The community tab's view helper: the first load of contacts and challenges, the streak's week
// calendar, the card texts that depend on a contact's progress, and the providers' asynchronous
// operations in a form QML can start. Outcomes the screen waits for come back as signals; a
// controller destroyed with its screen emits nothing.
//
// One per page, built by the composition root on the app's providers as the page is built and
// handed to it with its other objects: no binding can read it without them, and what it keeps
// (the first load, a send under way) lasts as long as the page.
class CommunityController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A community page's controller is built by the composition root")
    Q_MOC_INCLUDE("features/community/providers/care_contact_list_model.h")

    // True once both the contacts and the challenges have loaded (after load()).
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    // True while a group send runs.
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    // The contacts as HeartProvider gives them, each with `ringColor` added.
    Q_PROPERTY(QVariantList contacts READ contacts NOTIFY changed)
    // The same contacts as the heart provider's list model.
    Q_PROPERTY(tidelo::CareContactListModel* contactModel READ contactModel CONSTANT)
    // The challenges as PlazaProvider gives them, each with `badgeEmoji` and `completed` added.
    Q_PROPERTY(QVariantList joinedChallenges READ joinedChallenges NOTIFY changed)
    Q_PROPERTY(QVariantList discoverChallenges READ discoverChallenges NOTIFY changed)
    Q_PROPERTY(int streakDays READ streakDays NOTIFY changed)
    Q_PROPERTY(int todayMl READ todayMl NOTIFY changed)
    Q_PROPERTY(int dailyGoalMl READ dailyGoalMl NOTIFY changed)
    Q_PROPERTY(bool todayDone READ todayDone NOTIFY changed)
    // The latest nudges others sent this person (through an own server), newest first, at most
    // five: {from, message, time} with time as "3月5日 09:01".
    Q_PROPERTY(QVariantList receivedNudges READ receivedNudges NOTIFY changed)
    // Set while an own server refused this device an account for want of an invitation: the
    // words to show above the invitation field; empty otherwise.
    Q_PROPERTY(QString invitePrompt READ invitePrompt NOTIFY changed)
    // Monday to Sunday: {label, dayOfMonth, today, hit, future}.
    Q_PROPERTY(QVariantList weekDays READ weekDays NOTIFY changed)

public:
    // The fixed text of a nudge sent from a contact's card.
    static constexpr const char* kCardMessage = "提醒你喝水 💧";

    CommunityController(UserProvider& user, HeartProvider& heart, PlazaProvider& plaza, QObject* parent = nullptr);

    bool loaded() const { return loaded_; }
    bool sending() const { return sending_; }
    QVariantList contacts() const;
    CareContactListModel* contactModel() const;
    QVariantList joinedChallenges() const;
    QVariantList discoverChallenges() const;
    int streakDays() const;
    int todayMl() const;
    int dailyGoalMl() const;
    bool todayDone() const;
    QVariantList weekDays() const;

    // Loads the contacts (with the backend reconciliation), then the challenges; loaded follows.
    Q_INVOKABLE void load();
    // Nudges one contact with the card's fixed text; careSent follows once it is recorded.
    Q_INVOKABLE void remindContact(const QString& contactId);
    // The group send: "" when it started (groupSent or groupSendFailed follows), "empty" for a
    // blank message (nothing happens), "noRecipients" when no known contact is selected.
    Q_INVOKABLE QString sendToSelected(const QString& message, const QStringList& selectedIds);
    Q_INVOKABLE void joinChallenge(const QString& id);
    // Stores the contact the add-contact page handed back (its CareContact::toVariant() form),
    // replacing one with the same id in place; contactAdded follows once it is stored,
    // contactAddFailed(message) when the store refuses it.
    Q_INVOKABLE void addContact(const QVariantMap& contact);
    // Ends the contact (on the backend both ways, then here); contactRemoved or
    // contactRemoveFailed(message) follows.
    Q_INVOKABLE void removeContact(const QString& contactId);
    // Reads the contacts again (their figures of today) without the spinner: when the tab comes
    // into view, the window is activated, and once a minute while the tab is shown. Calls within
    // a few seconds of the last one are dropped.
    Q_INVOKABLE void refresh();
    // Signs this device in with the invitation code; the contacts load after it. inviteAccepted
    // or inviteFailed(message) follows.
    Q_INVOKABLE void joinWithInvite(const QString& code);
    QString invitePrompt() const;
    QVariantList receivedNudges() const;

    Q_INVOKABLE static QString remindButtonText(bool reminded, double progress);
    Q_INVOKABLE static bool shouldPulse(bool reminded, double progress);

signals:
    void changed();
    void careSent(const QString& contactId);
    void groupSent();
    void groupSendFailed();
    void contactAdded(const QString& contactId);
    void contactAddFailed(const QString& message);
    void contactRemoved(const QString& contactId);
    void inviteAccepted();
    void inviteFailed(const QString& message);
    void contactRemoveFailed(const QString& message);

private:
    QCoro::Task<void> _load();
    QCoro::Task<void> _sendOne(QString contactId);
    QCoro::Task<void> _sendGroup(QString message, QStringList selectedIds);
    QCoro::Task<void> _addContact(CareContact contact);
    QCoro::Task<void> _removeContact(QString contactId);
    QCoro::Task<void> _refresh();
    QCoro::Task<void> _joinWithInvite(QString code);

    UserProvider& user_;
    HeartProvider& heart_;
    PlazaProvider& plaza_;
    bool loaded_ = false;
    bool sending_ = false;
    bool refreshing_ = false;
    qint64 lastRefreshMs_ = 0;
};

}  // namespace tidelo
