/*
 * Stores a session summary as numbered fields and reads it back; both directions must keep the
 * same number and kind for a field.
 */
#include "models/session_summary.h"

#include "storage/record_fields.h"

namespace tidelo {

QByteArray SessionSummary::encode() const {
    return RecordWriter().text(0, id).text(1, summary).dateTime(2, createdAt).textList(3, topics).bytes();
}

SessionSummary SessionSummary::decode(const QByteArray& data) {
    const RecordFields f(data, "SessionSummary");
    return SessionSummary{.id = f.text(0), .summary = f.text(1), .createdAt = f.dateTime(2), .topics = f.textList(3)};
}

}  // namespace tidelo
