/*
 * Keeps logged drinks in the drink_outbox table until a caller reports what became of them, and
 * keeps refused ones as JSON texts in a preference list under kFailedKey. A drink enters through
 * add, is read in queue order by oldest, and leaves through acknowledge or refuse; noteAttempt
 * records a try that leaves it waiting. requeueFailed carries readable refused drinks back to the
 * table, and migrateLegacyQueue empties an older preference list into it. Moves between list and
 * table run inside prefs_.batch, so a drink's two places change together.
 */
#include "state/drink_outbox.h"

#include <QRandomGenerator>
#include <QHash>
#include <limits>
#include <stdexcept>

#include "services/drink_sync_values.h"
#include "storage/preference_store.h"

namespace tidelo {

using Json = nlohmann::ordered_json;
using drinksync::localIsoNoZone;
using drinksync::parseIsoIn;

namespace {

std::string utf8(const QString& text) {
    return text.toStdString();
}

// An absent key throws here, and a value that is not a string throws from the JSON library, so
// callers must be ready for more than std::invalid_argument.
QString requiredText(const Json& json, const char* key) {
    if (!json.contains(key)) throw std::invalid_argument(std::string("missing \"") + key + "\"");
    return QString::fromStdString(json.at(key).get<std::string>());
}

const QString kUnreadable = QStringLiteral("记录无法读取");

}  // namespace

// ------------------------------------------------------------------------------------------------
// PendingLogItem

Json PendingLogItem::toJson() const {
    // This is the form kept in the failed list. The last attempt is written as local time without
    // a zone, so whoever reads it back has to supply the zone.
    Json json{{"localId", utf8(localId)},
              {"ml", ml},
              {"icon", utf8(icon)},
              {"description", utf8(description)},
              {"loggedAt", utf8(loggedAt)},
              {"retryCount", retryCount},
              {"lastAttemptAt", lastAttemptAt ? Json(utf8(localIsoNoZone(*lastAttemptAt))) : Json(nullptr)}};
    if (!reason.isEmpty()) json["reason"] = utf8(reason);
    return json;
}

// Strict about the drink itself, lenient about its history: a missing or mistyped identity, amount
// or text throws, while an unusable lastAttemptAt or reason is simply left unset. An absent or
// null retryCount keeps the default, but any other non-integer throws.
PendingLogItem PendingLogItem::fromJson(const Json& json, const QTimeZone& zone) {
    if (!json.is_object()) throw std::invalid_argument("pending log is not an object");
    PendingLogItem item;
    item.localId = requiredText(json, "localId");
    // The contains test has to come first, because operator[] on a const JSON object is undefined
    // for an absent key. A value written as 250.0 parses as a float and is rejected; 250 passes.
    if (!json.contains("ml") || !json["ml"].is_number_integer())
        throw std::invalid_argument("missing integer \"ml\"");
    item.ml = json["ml"].get<int>();
    item.icon = requiredText(json, "icon");
    item.description = requiredText(json, "description");
    item.loggedAt = requiredText(json, "loggedAt");
    if (json.contains("retryCount") && !json["retryCount"].is_null()) {
        if (!json["retryCount"].is_number_integer())
            throw std::invalid_argument("\"retryCount\" is not an integer");
        item.retryCount = json["retryCount"].get<int>();
    }
    if (json.contains("lastAttemptAt") && json["lastAttemptAt"].is_string()) {
        const QDateTime t = parseIsoIn(QString::fromStdString(json["lastAttemptAt"].get<std::string>()), zone);
        if (t.isValid()) item.lastAttemptAt = t;
    }
    if (json.contains("reason") && json["reason"].is_string())
        item.reason = QString::fromStdString(json["reason"].get<std::string>());
    return item;
}

// The retry count, last attempt and reason are local bookkeeping and stay out of this form.
Json PendingLogItem::toApiFormat() const {
    return Json{{"localId", utf8(localId)},
                {"ml", ml},
                {"icon", utf8(icon)},
                {"description", utf8(description)},
                {"loggedAt", utf8(loggedAt)}};
}

// ------------------------------------------------------------------------------------------------
// DrinkOutbox

QString DrinkOutbox::makeLocalId(qint64 nowMs) {
    // The draw runs from 0 to 999999 and is not padded: 5000 ms with a draw of 42 gives
    // "local_5000_42".
    return QStringLiteral("local_%1_%2").arg(nowMs).arg(QRandomGenerator::global()->bounded(1000000));
}

// The table has no place for the reason, so one set on the item is dropped here.
void DrinkOutbox::insert(const PendingLogItem& item) {
    // A drink already here (a legacy entry moved twice, a failed one put back) stays one entry.
    auto stmt = prefs_.database().prepare(
        "INSERT INTO drink_outbox (local_id, ml, icon, description, logged_at, attempts, last_attempt) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (local_id) DO NOTHING");
    stmt.bind(1, item.localId).bind(2, item.ml).bind(3, item.icon).bind(4, item.description);
    stmt.bind(5, item.loggedAt).bind(6, item.retryCount);
    if (item.lastAttemptAt)
        stmt.bind(7, localIsoNoZone(*item.lastAttemptAt));
    else
        stmt.bindNull(7);
    stmt.run();
}

PendingLogItem DrinkOutbox::add(int ml, const QString& icon, const QString& description, const QDateTime& at) {
    PendingLogItem item;
    // An identity already in the outbox (two drinks in one millisecond drawing the same number)
    // would make the insert keep the first drink only: another one is drawn.
    for (;;) {
        item.localId = makeLocalId(QDateTime::currentMSecsSinceEpoch());
        if (!prefs_.database().prepare("SELECT 1 FROM drink_outbox WHERE local_id = ?1").bind(1, item.localId).next())
            break;
    }
    item.ml = ml;
    item.icon = icon;
    item.description = description;
    // Stored in UTC with milliseconds, unlike the last attempt: 08:30 at UTC+8 becomes
    // 00:30:00.000Z. The identity uses the current clock instead, so its time differs from this
    // one when a drink is logged for another moment.
    item.loggedAt = at.toUTC().toString(Qt::ISODateWithMs);
    insert(item);
    return item;
}

// Order follows seq, not loggedAt, so a drink logged for an earlier hour does not jump the queue.
// Reading removes nothing; the same rows come back until they are acknowledged, refused or
// cleared.
QList<PendingLogItem> DrinkOutbox::oldest(int limit, const QTimeZone& zone) const {
    QList<PendingLogItem> out;
    auto stmt = prefs_.database().prepare(
        "SELECT local_id, ml, icon, description, logged_at, attempts, last_attempt FROM drink_outbox "
        "ORDER BY seq LIMIT ?1");
    stmt.bind(1, limit);
    while (stmt.next()) {
        PendingLogItem item;
        item.localId = stmt.text(0);
        item.ml = int(stmt.integer(1));
        item.icon = stmt.text(2);
        item.description = stmt.text(3);
        item.loggedAt = stmt.text(4);
        item.retryCount = int(stmt.integer(5));
        if (!stmt.isNull(6)) {
            const QDateTime t = parseIsoIn(stmt.text(6), zone);
            if (t.isValid()) item.lastAttemptAt = t;
        }
        out.append(std::move(item));
    }
    return out;
}

int DrinkOutbox::count() const {
    auto stmt = prefs_.database().prepare("SELECT COUNT(*) FROM drink_outbox");
    return stmt.next() ? int(stmt.integer(0)) : 0;
}

// An identity with no row deletes nothing, so acknowledging twice does no harm. refuse calls this
// within its own batch, so batches nest.
void DrinkOutbox::acknowledge(const QStringList& localIds) {
    if (localIds.isEmpty()) return;
    prefs_.batch([&] {
        for (const QString& id : localIds)
            prefs_.database().prepare("DELETE FROM drink_outbox WHERE local_id = ?1").bind(1, id).run();
    });
}

// The count is raised inside the UPDATE rather than from a value read earlier, so attempts noted
// by another process are not overwritten. An identity listed twice is counted twice.
void DrinkOutbox::noteAttempt(const QStringList& localIds, const QDateTime& now) {
    if (localIds.isEmpty()) return;
    prefs_.batch([&] {
        const QString at = localIsoNoZone(now);
        for (const QString& id : localIds)
            prefs_.database()
                .prepare("UPDATE drink_outbox SET attempts = attempts + 1, last_attempt = ?2 WHERE local_id = ?1")
                .bind(1, id)
                .bind(2, at)
                .run();
    });
}

QStringList DrinkOutbox::readList(const char* key) const {
    return prefs_.getStringList(QString::fromLatin1(key)).value_or(QStringList());
}

void DrinkOutbox::refuse(const QList<std::pair<QString, QString>>& localIdAndReason, const QTimeZone& zone) {
    if (localIdAndReason.isEmpty()) return;
    prefs_.batch([&] {
        QHash<QString, PendingLogItem> present;
        // No practical limit, so an identity is found however far back in the queue it stands.
        for (PendingLogItem& item : oldest(std::numeric_limits<int>::max(), zone))
            present.insert(item.localId, std::move(item));
        QStringList failedList = readList(kFailedKey);
        QStringList gone;
        for (const auto& [id, why] : localIdAndReason) {
            auto it = present.find(id);
            // Acknowledged or refused meanwhile (another process sent it too): nothing to move.
            if (it == present.end()) continue;
            it->reason = why;
            failedList.append(QString::fromStdString(it->toJson().dump()));
            gone.append(id);
            // Erasing makes the first reason win: given (a, x) and (a, y), one entry with reason x
            // reaches the failed list.
            present.erase(it);
        }
        // Leaves only the lambda; with nothing moved, the failed list is not rewritten.
        if (gone.isEmpty()) return;
        prefs_.setStringList(QString::fromLatin1(kFailedKey), failedList);
        acknowledge(gone);
    });
}

QList<PendingLogItem> DrinkOutbox::failed(const QTimeZone& zone) const {
    QList<PendingLogItem> items;
    for (const QString& text : readList(kFailedKey)) {
        try {
            items.append(PendingLogItem::fromJson(Json::parse(text.toStdString()), zone));
        } catch (...) {
            // Kept as it was found; shown so the user can see it, never sent.
            PendingLogItem unreadable;
            // Shortened in the returned item only; the stored text stays whole.
            unreadable.description = text.left(200);
            unreadable.reason = kUnreadable;
            items.append(unreadable);
        }
    }
    return items;
}

// Unreadable entries count too, which matches the number of items failed returns.
int DrinkOutbox::failedCount() const {
    return int(readList(kFailedKey).size());
}

void DrinkOutbox::clearFailed() {
    prefs_.remove(QString::fromLatin1(kFailedKey));
}

int DrinkOutbox::requeueFailed(const QTimeZone& zone) {
    int moved = 0;
    prefs_.batch([&] {
        QStringList keep;
        for (const QString& text : readList(kFailedKey)) {
            PendingLogItem item;
            try {
                item = PendingLogItem::fromJson(Json::parse(text.toStdString()), zone);
            } catch (...) {
                // Stays in the list untouched, since there is no drink to insert.
                keep.append(text);
                continue;
            }
            // A requeued drink starts over, as if never tried; the refusal must not follow it
            // back.
            item.retryCount = 0;
            item.lastAttemptAt.reset();
            item.reason.clear();
            insert(item);
            // Counts entries taken off the list, including one whose identity was already waiting
            // and so added no row.
            ++moved;
        }
        if (keep.isEmpty())
            prefs_.remove(QString::fromLatin1(kFailedKey));
        else
            prefs_.setStringList(QString::fromLatin1(kFailedKey), keep);
    });
    return moved;
}

// Refused drinks survive this; clearFailed removes those.
void DrinkOutbox::clear() {
    prefs_.database().prepare("DELETE FROM drink_outbox").run();
}

// Retry counts and last attempts are carried over, unlike in requeueFailed. With three entries of
// which one cannot be parsed, two go to the table, the third joins the failed list as raw text,
// and the result is 2.
int DrinkOutbox::migrateLegacyQueue(const QTimeZone& zone) {
    const QString key = QString::fromLatin1(kLegacyPendingKey);
    if (!prefs_.contains(key)) return 0;
    int moved = 0;
    prefs_.batch([&] {
        // Read again under the write lock: another process may have moved it first.
        if (!prefs_.contains(key)) return;
        const QStringList legacy = prefs_.getStringList(key).value_or(QStringList());
        QStringList unreadable;
        for (const QString& text : legacy) {
            try {
                insert(PendingLogItem::fromJson(Json::parse(text.toStdString()), zone));
                ++moved;
            } catch (...) {
                unreadable.append(text);
            }
        }
        if (!unreadable.isEmpty()) {
            QStringList failedList = readList(kFailedKey);
            failedList.append(unreadable);
            prefs_.setStringList(QString::fromLatin1(kFailedKey), failedList);
        }
        // Removing the key is what marks the move as done: later calls return 0 at the first
        // check.
        prefs_.remove(key);
    });
    return moved;
}

}  // namespace tidelo
