#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "storage/boxes.h"

namespace tidelo {

// A reminder the assistant set for the user (box "custom_reminders"). Only the "set_reminder"
// tool writes these; the schedule itself lives with the notification service.
struct CustomReminder {
    static constexpr int kTypeId = TypeIds::CustomReminder;

    QString id;  // microseconds since the epoch when made, as decimal text
    QString title;
    QDateTime datetime;                       // the (first) time to remind, local
    QString repeat = QStringLiteral("none");  // "none", "daily", "weekly", or whatever the model sent
    int notificationId = 0;
    bool active = true;

    // Fields by number: 0 id, 1 title, 2 datetime, 3 repeat, 4 notificationId, 5 active.
    QByteArray encode() const;
    static CustomReminder decode(const QByteArray& data);

    bool operator==(const CustomReminder&) const = default;
};

}  // namespace tidelo
