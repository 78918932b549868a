#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <optional>

#include "models/json_fields.h"

namespace tidelo {

// One nudge sent from this device; a local history only, kept for 30 days.
struct CareRecord {
    QString id;  // "care_{ms since the epoch at sending}_{contact id}"
    QString fromLabel;
    QString toLabel;
    QString message;
    QDateTime sentAt;  // local
    bool isReplied = false;
    std::optional<QString> replyText;

    static QString makeId(qint64 sentAtMs, const QString& contactId);

    // "sentAt" as local wall time without a zone designator (2026-03-05T09:00:00.000).
    ordered_json toMap() const;
    // Any ISO-8601 date-time is accepted for "sentAt": without a designator it is wall time in
    // `zone`, with one it is converted into `zone`. Throws FormatError.
    static CareRecord fromMap(const ordered_json& map, const QTimeZone& zone);

    bool operator==(const CareRecord&) const = default;
};

}  // namespace tidelo
