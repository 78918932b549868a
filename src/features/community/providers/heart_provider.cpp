#include "features/community/providers/heart_provider.h"

#include <QHash>
#include <QPointer>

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
    : QObject(parent), prefs_(prefs), backend_(backend), notifications_(notifications), clock_(clock) {}

HeartProvider::~HeartProvider() = default;

QList<CareContact> HeartProvider::_fromBackend(const ordered_json& list,
                                               const QHash<QString, CareContact>& local) {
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
        result.append(std::move(c));
    }
    return result;
}

QCoro::Task<void> HeartProvider::load() {
    // The shell may close while the backend answers; nothing here may touch a destroyed provider.
    QPointer<HeartProvider> self(this);
    try {
        QList<CareContact> local;
        QHash<QString, CareContact> byId;  // a later duplicate id wins
        if (const auto stored = prefs_.getString(QLatin1String(kContactsKey))) {
            const ordered_json array = parse(*stored, QLatin1String(kContactsKey));
            expectArray(array, kContactsKey);
            for (const ordered_json& element : array) {
                CareContact c = CareContact::fromMap(element);
                byId.insert(c.id, c);
                local.append(std::move(c));
            }
        }

        std::optional<QList<CareContact>> reconciled;
        if (backend_.isSignedIn()) {
            try {
                const ordered_json answer = co_await backend_.getCareContacts();
                if (!self) co_return;
                reconciled = _fromBackend(answer, byId);
            } catch (...) {
                if (!self) co_return;
                log::line(QStringLiteral("Error loading contacts from server: %1")
                              .arg(describeException(std::current_exception())));
            }
        }
        if (reconciled) {
            // The backend is the truth about who the contacts are: contacts only known here go.
            contacts_ = std::move(*reconciled);
            _saveContacts();
        } else {
            contacts_ = std::move(local);
        }

        QList<CareRecord> records;
        if (const auto stored = prefs_.getString(QLatin1String(kRecordsKey))) {
            const ordered_json array = parse(*stored, QLatin1String(kRecordsKey));
            expectArray(array, kRecordsKey);
            const QTimeZone zone = clock_.timeZone();
            for (const ordered_json& element : array) records.append(CareRecord::fromMap(element, zone));
        }
        records_ = std::move(records);

        emit changed();
    } catch (...) {
        log::line(
            QStringLiteral("Error loading heart data: %1").arg(describeException(std::current_exception())));
    }
}

QCoro::Task<void> HeartProvider::addContact(CareContact contact) {
    bool replaced = false;
    for (CareContact& existing : contacts_) {
        if (existing.id == contact.id) {
            existing = contact;
            replaced = true;
            break;
        }
    }
    if (!replaced) contacts_.append(std::move(contact));
    _saveContacts();
    emit changed();
    co_return;
}

QCoro::Task<void> HeartProvider::sendCare(QString message, QList<CareContact> recipients) {
    QPointer<HeartProvider> self(this);
    // One moment for the whole call: every record carries the same time and id stamp.
    const QDateTime now = clock_.now();
    const qint64 ms = now.toMSecsSinceEpoch();
    for (const CareContact& contact : recipients) {
        CareRecord record;
        record.id = CareRecord::makeId(ms, contact.id);
        record.fromLabel = QStringLiteral("你");
        record.toLabel = contact.name;
        record.message = message;
        record.sentAt = now;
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
    records_.removeIf([&](const CareRecord& r) { return r.sentAt < oldest; });
    _saveRecords();
    emit changed();
}

void HeartProvider::_saveContacts() {
    ordered_json array = ordered_json::array();
    for (const CareContact& c : contacts_) array.push_back(c.toMap());
    prefs_.setString(QLatin1String(kContactsKey), QString::fromStdString(array.dump()));
}

void HeartProvider::_saveRecords() {
    ordered_json array = ordered_json::array();
    for (const CareRecord& r : records_) array.push_back(r.toMap());
    prefs_.setString(QLatin1String(kRecordsKey), QString::fromStdString(array.dump()));
}

QVariantList HeartProvider::contactsVariant() const {
    QVariantList list;
    for (const CareContact& c : contacts_) list.append(c.toVariant());
    return list;
}

}  // namespace tidelo
