#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

#include "storage/boxes.h"

namespace tidelo {

// One short fact about the user that the assistant chose to remember (box "memory_facts").
struct MemoryFact {
    static constexpr int kTypeId = TypeIds::MemoryFact;

    QString id;        // microseconds since the epoch when made, as decimal text
    QString category;  // "health", "preference", "habit", "event", or any text the model chose
    QString content;
    QDateTime createdAt;
    std::optional<QDateTime> expiresAt;  // absent: never expires
    int importance = 3;                  // 1..5

    bool isExpired(const QDateTime& now) const { return expiresAt && now > *expiresAt; }
    bool isImportant() const { return importance >= 4; }

    // Fields by number: 0 id, 1 category, 2 content, 3 createdAt, 4 expiresAt, 5 importance.
    QByteArray encode() const;
    static MemoryFact decode(const QByteArray& data);

    bool operator==(const MemoryFact&) const = default;
};

}  // namespace tidelo
