/*
 * Converts a reminder to the numbered-field record kept in its box and back. Both methods must
 * agree on each field's number and type, so a change to one needs the matching change in the
 * other.
 */
#include "features/chat/models/custom_reminder.h"

#include "storage/record_fields.h"

namespace tidelo {

QByteArray CustomReminder::encode() const {
    return RecordWriter()
        .text(0, id)
        .text(1, title)
        .dateTime(2, datetime)
        .text(3, repeat)
        .integer(4, notificationId)
        .boolean(5, active)
        .bytes();
}

CustomReminder CustomReminder::decode(const QByteArray& data) {
    const RecordFields f(data, "CustomReminder");
    return CustomReminder{.id = f.text(0),
                          .title = f.text(1),
                          .datetime = f.dateTime(2),
                          .repeat = f.text(3),
                          .notificationId = int(f.integer(4)),
                          .active = f.boolean(5)};
}

}  // namespace tidelo
