#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include "models/json_fields.h"

namespace tidelo {

// Someone the user looks after. The id is the other user's backend id. The daily goal and today's
// amount are this device's own unless the backend reports the other person's (HeartProvider::load),
// and progress and status follow them.
struct CareContact {
    QString id;
    QString name;
    QString relationship = QStringLiteral("friend");  // "family" or "friend"
    QString avatarEmoji = QStringLiteral("😊");
    int mockDailyGoalMl = 2000;
    int mockTodayMl = 0;
    // The latest nudge to them through an own server that keeps nudges, and when their app
    // fetched it (invalid: none / not yet). Kept only when set.
    QDateTime nudgeSentAt;
    QDateTime nudgeDeliveredAt;

    // mockTodayMl / mockDailyGoalMl within 0–1; 0 for a goal below 1.
    double progress() const;
    // "done" (progress reached 1), "notStarted" (nothing drunk) or "inProgress".
    QString status() const;
    // The card's words for the status: "✓ 已喝 1700ml", "⚠ 仅喝了 1700ml" or "⚠ 还没开始喝".
    QString statusText() const;
    // "{name}（家人）" or "{name}（朋友）".
    QString displayLabel() const;
    // "提醒已送达 3月5日 08:30", "提醒待送达", or "" without a nudge the backend keeps (times in
    // the zone they carry: HeartProvider gives them the clock's).
    QString nudgeText() const;

    ordered_json toMap() const;
    // "id", "name" and "avatarEmoji" must be texts; the rest have defaults. Throws FormatError.
    static CareContact fromMap(const ordered_json& map);
    // Older stores and other clients wrote "mom", "dad", "partner"; everything unknown is a friend.
    static QString _normalizeRelationship(const ordered_json* stored);

    // The map form plus progress, status and the card's texts, for the screens.
    QVariantMap toVariant() const;

    bool operator==(const CareContact&) const = default;
};

}  // namespace tidelo
