/*
 * Builds the ids of care records and converts the records to and from their stored JSON form. The
 * time is written as wall time without its zone, so fromMap() needs the zone used at writing to
 * get the same instant back.
 */
#include "features/community/models/care_record.h"

#include "utils/errors.h"

namespace tidelo {

using namespace jsonfield;

// The contact id keeps apart records made in the same millisecond: 1700000000000 and "u7" give
// "care_1700000000000_u7".
QString CareRecord::makeId(qint64 sentAtMs, const QString& contactId) {
    return QStringLiteral("care_%1_%2").arg(sentAtMs).arg(contactId);
}

ordered_json CareRecord::toMap() const {
    ordered_json m = ordered_json::object();
    m["id"] = str(id);
    m["fromLabel"] = str(fromLabel);
    m["toLabel"] = str(toLabel);
    m["message"] = str(message);
    // Date-times here carry milliseconds only, so the form never needs the microsecond digits.
    m["sentAt"] = str(sentAt.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")));
    m["isReplied"] = isReplied;
    m["replyText"] = replyText ? ordered_json(str(*replyText)) : ordered_json(nullptr);
    return m;
}

CareRecord CareRecord::fromMap(const ordered_json& map, const QTimeZone& zone) {
    expectObject(map, "CareRecord");
    CareRecord r;
    r.id = requiredText(map, "id");
    r.fromLabel = requiredText(map, "fromLabel");
    r.toLabel = requiredText(map, "toLabel");
    r.message = requiredText(map, "message");
    const QString stamp = requiredText(map, "sentAt");
    const QDateTime parsed = QDateTime::fromString(stamp, Qt::ISODateWithMs);
    if (!parsed.isValid()) throw FormatError(QStringLiteral("Invalid date format (sentAt): %1").arg(stamp));
    // Qt reports LocalTime when the text has no designator; its date and time are then re-read in
    // `zone`, not in the system's. With a UTC+8 zone, "2026-03-05T09:00:00" stays 09:00, and
    // "2026-03-05T01:00:00Z" also becomes 09:00.
    r.sentAt = parsed.timeSpec() == Qt::LocalTime ? QDateTime(parsed.date(), parsed.time(), zone)
                                                  : parsed.toTimeZone(zone);
    r.isReplied = boolean(map, "isReplied", false);
    const auto reply = map.find("replyText");
    // Missing and null both leave replyText unset, matching the null that toMap() writes for no
    // reply.
    if (reply != map.end() && !reply->is_null()) r.replyText = text(map, "replyText", QString());
    return r;
}

}  // namespace tidelo
