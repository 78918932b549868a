/*
 * Turns a remembered fact into a record of numbered fields and back. encode and decode must agree
 * on each field's number and kind, or records already stored no longer read back.
 */
#include "models/memory_fact.h"

#include "storage/record_fields.h"

namespace tidelo {

QByteArray MemoryFact::encode() const {
    return RecordWriter()
        .text(0, id)
        .text(1, category)
        .text(2, content)
        .dateTime(3, createdAt)
        .optionalDateTime(4, expiresAt)
        .integer(5, importance)
        .bytes();
}

MemoryFact MemoryFact::decode(const QByteArray& data) {
    const RecordFields f(data, "MemoryFact");
    return MemoryFact{
        .id = f.text(0),
        .category = f.text(1),
        .content = f.text(2),
        .createdAt = f.dateTime(3),
        .expiresAt = f.optionalDateTime(4),
        .importance = int(f.integer(5)),
    };
}

}  // namespace tidelo
