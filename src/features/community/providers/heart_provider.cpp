#include "features/community/providers/heart_provider.h"

#include <QHash>
#include <QPointer>

#include "net/http_error.h"
#include "platform/clock.h"
#include "services/backend_api_service.h"
#include "services/notification_service.h"
#include "storage/preference_store.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

using namespace jsonfield;

namespace {

// A member of a backend contact object as text: missing or null gives nullopt; any other type is
// a malformed answer.
std::optional<QString> optionalText(const ordered_json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    return text(object, key, QString());
}

}  // namespace

HeartProvider::HeartProvider(PreferenceStore& prefs, BackendApiService& backend,
                             NotificationService& notifications, Clock& clock, QObject* parent)
    : QObject(parent), prefs_(prefs), backend_(backend), notifications_(notifications), clock_(clock) {
    // First in line, so anything that reacts to `changed` finds the model current.
    connect(this, &HeartProvider::changed, this, [this] { contactModel_->setContacts(contacts_); });
}

HeartProvider::~HeartProvider() = default;

QList<CareContact> HeartProvider::_fromBackend(const ordered_json& list,
                                               const QHash<QString, CareContact>& local, const QTimeZone& zone) {
    expectArray(list, "care contacts");
    QList<CareContact> result;
    for (const ordered_json& element : list) {
        expectObject(element, "care contact");
        const auto nested = element.find("contact");
        const ordered_json* contact = nullptr;
        if (nested != element.end() && !nested->is_null()) {
            expectObject(*nested, "contact");
            contact = &*nested;
        }
        std::optional<QString> id = optionalText(element, "contactId");
        if (!id && contact) id = optionalText(*contact, "id");
        if (!id || id->isEmpty()) continue;
        std::optional<QString> name = optionalText(element, "nickname");
        if (!name && contact) name = optionalText(*contact, "nickname");
        CareContact c;
        // Relationship, avatar and the local amounts are this device's own; the backend has none.
        const auto known = local.constFind(*id);
        if (known != local.constEnd()) c = *known;
        c.id = *id;
        c.name = name.value_or(QStringLiteral("水友"));
        // A backend that knows the other person's day (their drinks of today and their goal) says
        // so in the element or its nested contact; otherwise the amounts stay this device's own.
        for (auto [key, field] : {std::pair{"todayMl", &CareContact::mockTodayMl},
                                  std::pair{"dailyGoalMl", &CareContact::mockDailyGoalMl}}) {
            const int nestedValue = contact ? integer(*contact, key, c.*field) : c.*field;
            c.*field = integer(element, key, nestedValue);
        }
        // Only an own server that keeps nudges says when the latest one went out and arrived.
        for (auto [key, field] : {std::pair{"lastNudgeAt", &CareContact::nudgeSentAt},
                                  std::pair{"lastNudgeDeliveredAt", &CareContact::nudgeDeliveredAt}}) {
            if (const std::optional<QString> at = optionalText(element, key)) {
                const QDateTime time = QDateTime::fromString(*at, Qt::ISODateWithMs);
                c.*field = time.isValid() ? time.toTimeZone(zone) : QDateTime();
            }
        }
        result.append(std::move(c));
    }
    return result;
}

QCoro::Task<void> HeartProvider::load() {
    // The shell may close while the backend answers; nothing here may touch a destroyed provider.
    QPointer<HeartProvider> self(this);
    try {
        QList<CareContact> local = _readContacts();
        QHash<QString, CareContact> byId;  // a later duplicate id wins
        for (const CareContact& c : local) byId.insert(c.id, c);

        std::optional<QList<CareContact>> reconciled;
        if (backend_.isSignedIn()) {
            try {
                const ordered_json answer = co_await backend_.getCareContacts();
                if (!self) co_return;
                reconciled = _fromBackend(answer, byId, clock_.timeZone());
            } catch (...) {
                if (!self) co_return;
                log::line(QStringLiteral("Error loading contacts from server: %1")
                              .arg(describeException(std::current_exception())));
            }
        }
        if (reconciled) {
            // The backend is the truth about who the contacts are: contacts only known here go.
            contacts_ = std::move(*reconciled);
            _writeContacts(contacts_);
        } else {
            contacts_ = std::move(local);
        }

        records_ = _readRecords();

        emit changed();
    } catch (...) {
        log::line(
            QStringLiteral("Error loading heart data: %1").arg(describeException(std::current_exception())));
    }
}

QCoro::Task<void> HeartProvider::addContact(CareContact contact) {
    // On the list as stored now: another process may have added someone meanwhile.
    prefs_.batch([&] {
        QList<CareContact> contacts = _readContacts();
        bool replaced = false;
        for (CareContact& existing : contacts) {
            if (existing.id == contact.id) {
                existing = contact;
                replaced = true;
                break;
            }
        }
        if (!replaced) contacts.append(std::move(contact));
        _writeContacts(contacts);
        contacts_ = std::move(contacts);
    });
    emit changed();
    // The backend knows the new contact's day (what they drank today, their goal): the list is
    // read again so the card shows it now, not at the next start.
    if (backend_.isSignedIn()) co_await load();
}

QCoro::Task<void> HeartProvider::removeContact(QString id) {
    QPointer<HeartProvider> self(this);
    if (backend_.isSignedIn()) {
        bool gone = false;
        std::exception_ptr failure;
        try {
            co_await backend_.deleteCareContact(id);
        } catch (const HttpError& e) {
            // Already ended (by the other side, or from another device): nothing left to end there.
            gone = e.status() == 404;
            if (!gone) failure = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) std::rethrow_exception(failure);
        if (!self) co_return;
    }
    prefs_.batch([&] {
        QList<CareContact> contacts = _readContacts();
        contacts.removeIf([&](const CareContact& c) { return c.id == id; });
        _writeContacts(contacts);
        contacts_ = std::move(contacts);
    });
    emit changed();
}

QCoro::Task<int> HeartProvider::pollNudges() {
    QPointer<HeartProvider> self(this);
    if (!backend_.isSignedIn()) co_return 0;
    // Before the community tab was first shown, the stored list says whether anyone could nudge.
    QList<CareContact> contacts = contacts_;
    if (contacts.isEmpty()) {
        try {
            contacts = _readContacts();
        } catch (...) {
            contacts.clear();
        }
    }
    if (contacts.isEmpty()) co_return 0;
    ordered_json list;
    try {
        list = co_await backend_.fetchNudges();
    } catch (...) {
        // The built-in backend has no nudges to fetch; an own server may be away for a while.
        log::line(QStringLiteral("HeartProvider: fetching nudges failed: %1")
                      .arg(describeException(std::current_exception())));
        co_return 0;
    }
    if (!self) co_return 0;
    QList<CareRecord> received;
    const QTimeZone zone = clock_.timeZone();
    for (const ordered_json& nudge : list) {
        if (!nudge.is_object()) continue;
        const QString from = optionalText(nudge, "fromId").value_or(QString());
        const QString message = optionalText(nudge, "message").value_or(QString()).trimmed();
        if (message.isEmpty()) continue;
        // The name this person gave the sender, else the sender's own.
        QString name = optionalText(nudge, "fromName").value_or(QString());
        for (const CareContact& c : contacts)
            if (c.id == from) name = c.name;
        if (name.isEmpty()) name = QStringLiteral("水友");
        const QDateTime sent = QDateTime::fromString(optionalText(nudge, "sentAt").value_or(QString()), Qt::ISODateWithMs);
        CareRecord record;
        record.sentAt = sent.isValid() ? sent.toTimeZone(zone) : clock_.now();
        record.id = CareRecord::makeId(record.sentAt.toMSecsSinceEpoch(), from);
        record.fromLabel = name;
        record.toLabel = QStringLiteral("你");
        record.message = message;
        received.prepend(record);
        try {
            co_await notifications_.showNudgeNotification(name, message);
        } catch (...) {
            log::line(QStringLiteral("Failed to show a received nudge: %1")
                          .arg(describeException(std::current_exception())));
        }
        if (!self) co_return 0;
    }
    if (received.isEmpty()) co_return 0;
    const QDateTime oldest = clock_.now().addSecs(-kRecordLifetimeSeconds);
    prefs_.batch([&] {
        QList<CareRecord> records = received + _readRecords();
        records.removeIf([&](const CareRecord& r) { return r.sentAt < oldest; });
        _writeRecords(records);
        records_ = std::move(records);
    });
    emit changed();
    co_return int(received.size());
}

QCoro::Task<void> HeartProvider::sendCare(QString message, QList<CareContact> recipients) {
    QPointer<HeartProvider> self(this);
    // One moment for the whole call: every record carries the same time and id stamp.
    const QDateTime now = clock_.now();
    const qint64 ms = now.toMSecsSinceEpoch();
    QList<CareRecord> sent;
    const bool signedIn = backend_.isSignedIn();
    bool kept = false;
    for (const CareContact& contact : recipients) {
        if (signedIn) {
            // Kept by an own server for the other person's app; the built-in backend answers 404
            // and the nudge stays the local notice it always was.
            try {
                co_await backend_.sendNudge(contact.id, message);
                kept = true;
            } catch (...) {
                log::line(QStringLiteral("HeartProvider: nudge not kept by the backend: %1")
                              .arg(describeException(std::current_exception())));
            }
            if (!self) co_return;
        }
        CareRecord record;
        record.id = CareRecord::makeId(ms, contact.id);
        record.fromLabel = QStringLiteral("你");
        record.toLabel = contact.name;
        record.message = message;
        record.sentAt = now;
        sent.prepend(record);
        records_.prepend(std::move(record));
        try {
            const QString name = contact.name;
            co_await notifications_.showCareNotification(name, message);
        } catch (...) {
            log::line(QStringLiteral("Failed to send care notification: %1")
                          .arg(describeException(std::current_exception())));
        }
        if (!self) co_return;
    }
    const QDateTime oldest = now.addSecs(-kRecordLifetimeSeconds);
    // Added to the records as stored now, so a nudge sent from another process meanwhile stays.
    prefs_.batch([&] {
        QList<CareRecord> records = sent + _readRecords();
        records.removeIf([&](const CareRecord& r) { return r.sentAt < oldest; });
        _writeRecords(records);
        records_ = std::move(records);
    });
    emit changed();
    // The cards then say that the nudge waits to be fetched, and later when it was.
    if (kept) co_await load();
}

bool HeartProvider::reloadFromStore() {
    try {
        QList<CareContact> contacts = _readContacts();
        QList<CareRecord> records = _readRecords();
        if (contacts == contacts_ && records == records_) return false;
        contacts_ = std::move(contacts);
        records_ = std::move(records);
        emit changed();
        return true;
    } catch (...) {
        // What is shown stays; the next load reports the stored value that cannot be read.
        log::line(QStringLiteral("Error reloading heart data: %1").arg(describeException(std::current_exception())));
        return false;
    }
}

QList<CareContact> HeartProvider::_readContacts() const {
    QList<CareContact> contacts;
    if (const auto stored = prefs_.getString(QLatin1String(kContactsKey))) {
        const ordered_json array = parse(*stored, QLatin1String(kContactsKey));
        expectArray(array, kContactsKey);
        for (const ordered_json& element : array) contacts.append(CareContact::fromMap(element));
    }
    return contacts;
}

QList<CareRecord> HeartProvider::_readRecords() const {
    QList<CareRecord> records;
    if (const auto stored = prefs_.getString(QLatin1String(kRecordsKey))) {
        const ordered_json array = parse(*stored, QLatin1String(kRecordsKey));
        expectArray(array, kRecordsKey);
        const QTimeZone zone = clock_.timeZone();
        for (const ordered_json& element : array) records.append(CareRecord::fromMap(element, zone));
    }
    return records;
}

void HeartProvider::_writeContacts(const QList<CareContact>& contacts) {
    ordered_json array = ordered_json::array();
    for (const CareContact& c : contacts) array.push_back(c.toMap());
    prefs_.setString(QLatin1String(kContactsKey), QString::fromStdString(array.dump()));
}

void HeartProvider::_writeRecords(const QList<CareRecord>& records) {
    ordered_json array = ordered_json::array();
    for (const CareRecord& r : records) array.push_back(r.toMap());
    prefs_.setString(QLatin1String(kRecordsKey), QString::fromStdString(array.dump()));
}

}  // namespace tidelo
