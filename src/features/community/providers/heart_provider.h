#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>

#include "features/community/models/care_contact.h"
#include "features/community/models/care_record.h"
#include "features/community/providers/care_contact_list_model.h"

namespace tidelo {

class BackendApiService;
class Clock;
class NotificationService;
class PreferenceStore;

// The care ("心连心") controller: the contacts the user looks after and the local history of the
// nudges sent to them. Contacts are stored locally and, when signed in, reconciled with the
// backend's list on load. A nudge is a local record plus a local notification; when signed in it
// also goes to the backend, which an own server keeps for the other person's app to fetch
// (pollNudges) — the built-in backend has no such route and nothing more happens.
//
// load, addContact and sendCare are not serialised against each other: each rewrites the whole
// list it owns when it ends, so the last writer wins.
class HeartProvider : public QObject {
    Q_OBJECT
    // The contacts as a list model, in list order, current whenever `changed` is emitted.
    Q_PROPERTY(tidelo::CareContactListModel* contactModel READ contactModel CONSTANT)

public:
    static constexpr const char* kContactsKey = "care_contacts";
    static constexpr const char* kRecordsKey = "care_records";
    // Records older than this are dropped whenever a nudge is sent or received.
    static constexpr qint64 kRecordLifetimeSeconds = 30LL * 24 * 60 * 60;

    HeartProvider(PreferenceStore& prefs, BackendApiService& backend, NotificationService& notifications,
                  Clock& clock, QObject* parent = nullptr);
    ~HeartProvider() override;

    // A copy: callers never change the list directly.
    QList<CareContact> contacts() const { return contacts_; }
    // Newest first.
    QList<CareRecord> records() const { return records_; }

    // Reads the stored contacts and records; when signed in the backend's contact list replaces
    // the local one (keeping the local fields of contacts known here) and is stored at once.
    // Never throws: failures are logged, and a failure of the stored JSON keeps what was there.
    QCoro::Task<void> load();
    // Reads the stored contacts and records again after another process changed them (a nudge or
    // a contact from the command line), without asking the backend. Notifies and returns true
    // only when something differs; never throws.
    bool reloadFromStore();
    // Replaces the contact with the same id in place, or appends; stores and notifies.
    QCoro::Task<void> addContact(CareContact contact);
    // Records one nudge per recipient (all with the same time), shows the care notification for
    // each in turn, drops records older than 30 days, stores and notifies.
    QCoro::Task<void> sendCare(QString message, QList<CareContact> recipients);
    // Ends the contact: on the backend when signed in (both sides stop seeing each other; one
    // already gone there counts as ended), then here. Throws the backend's failure, keeping it.
    QCoro::Task<void> removeContact(QString id);
    // Fetches the nudges others sent (signed in and with at least one contact only), shows each
    // as a notification and keeps it as a record; returns how many came. Never throws.
    QCoro::Task<int> pollNudges();

    CareContactListModel* contactModel() const { return contactModel_; }
    BackendApiService& backend() const { return backend_; }

signals:
    void changed();

private:
    QList<CareContact> _readContacts() const;
    QList<CareRecord> _readRecords() const;
    void _writeContacts(const QList<CareContact>& contacts);
    void _writeRecords(const QList<CareRecord>& records);
    static QList<CareContact> _fromBackend(const nlohmann::ordered_json& list,
                                           const QHash<QString, CareContact>& local, const QTimeZone& zone);

    PreferenceStore& prefs_;
    BackendApiService& backend_;
    NotificationService& notifications_;
    Clock& clock_;
    QList<CareContact> contacts_;
    QList<CareRecord> records_;
    CareContactListModel* contactModel_ = new CareContactListModel(this);
};

}  // namespace tidelo
