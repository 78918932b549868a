#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "storage/boxes.h"

namespace tidelo {

// A short summary of one past chat session (box "session_summaries").
struct SessionSummary {
    static constexpr int kTypeId = TypeIds::SessionSummary;

    QString id;  // microseconds since the epoch when filed, as decimal text
    QString summary;
    QDateTime createdAt;
    QStringList topics;  // always written empty

    // Fields by number: 0 id, 1 summary, 2 createdAt, 3 topics.
    QByteArray encode() const;
    static SessionSummary decode(const QByteArray& data);

    bool operator==(const SessionSummary&) const = default;
};

}  // namespace tidelo
