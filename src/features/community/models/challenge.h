#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include "models/json_fields.h"

namespace tidelo {

// A drinking challenge of the plaza. isJoined and currentProgress change in place.
struct Challenge {
    QString id;
    QString title;
    QString description;
    QString emoji;
    int durationDays = 0;
    QString rewardBadgeId;
    bool isJoined = false;
    int currentProgress = 0;

    // currentProgress / durationDays within 0–1; 0 for a duration below 1.
    double progressRatio() const;
    bool isCompleted() const { return currentProgress >= durationDays; }

    ordered_json toMap() const;
    // The four texts, "durationDays" and "rewardBadgeId" are required. Throws FormatError.
    static Challenge fromMap(const ordered_json& map);

    // The built-in set, not joined, progress 0: 搭子计划 (30), 铁人挑战 (7), 早起补水 (5).
    static QList<Challenge> defaults();

    // The map form plus progressRatio, for the screens.
    QVariantMap toVariant() const;

    bool operator==(const Challenge&) const = default;
};

}  // namespace tidelo
