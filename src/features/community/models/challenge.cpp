/*
 * Supplies the built-in challenges, works out how far one has got, and converts challenges to and
 * from JSON. fromMap() is strict about what defines a challenge and lenient about the user's own
 * state, where missing values mean not joined and no progress. The ratio is left out of toMap()
 * and computed for toVariant() alone, so it can't disagree with the stored counts.
 */
#include "features/community/models/challenge.h"

#include <algorithm>

#include "utils/errors.h"

namespace tidelo {

using namespace jsonfield;

namespace {

// integer() takes a default for a missing value, so absence is ruled out first; the 0 passed below
// is just a filler for that parameter.
int requiredInteger(const ordered_json& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        throw FormatError(
            QStringLiteral("type 'Null' is not a subtype of type 'int' (%1)").arg(QLatin1String(key)));
    return integer(map, key, 0);
}

}  // namespace

double Challenge::progressRatio() const {
    // Avoids dividing by zero; a duration below 1 shows no progress at all.
    if (durationDays < 1) return 0.0;
    // The casts keep the fraction that integer division would lose: 3 of 7 days gives about 0.43,
    // not 0. Progress past the duration, such as 9 of 7, stays at 1.0.
    return std::clamp(double(currentProgress) / double(durationDays), 0.0, 1.0);
}

ordered_json Challenge::toMap() const {
    ordered_json m = ordered_json::object();
    m["id"] = str(id);
    m["title"] = str(title);
    m["description"] = str(description);
    m["emoji"] = str(emoji);
    m["durationDays"] = durationDays;
    m["rewardBadgeId"] = str(rewardBadgeId);
    m["isJoined"] = isJoined;
    m["currentProgress"] = currentProgress;
    return m;
}

Challenge Challenge::fromMap(const ordered_json& map) {
    expectObject(map, "Challenge");
    Challenge c;
    c.id = requiredText(map, "id");
    c.title = requiredText(map, "title");
    c.description = requiredText(map, "description");
    c.emoji = requiredText(map, "emoji");
    // A missing duration throws instead of becoming 0, which would make isCompleted() true for a
    // challenge with no progress.
    c.durationDays = requiredInteger(map, "durationDays");
    c.rewardBadgeId = requiredText(map, "rewardBadgeId");
    c.isJoined = boolean(map, "isJoined", false);
    c.currentProgress = integer(map, "currentProgress", 0);
    return c;
}

QList<Challenge> Challenge::defaults() {
    // Leaves isJoined and currentProgress at their member defaults, so each built-in challenge
    // starts unjoined at 0.
    const auto make = [](const char* id, const char* title, const char* description, const char* emoji,
                         int days) {
        Challenge c;
        c.id = QString::fromUtf8(id);
        c.title = QString::fromUtf8(title);
        c.description = QString::fromUtf8(description);
        c.emoji = QString::fromUtf8(emoji);
        c.durationDays = days;
        // The badge shares the challenge's id, so changing an id in the table below changes its
        // reward badge id as well.
        c.rewardBadgeId = c.id;
        return c;
    };
    return {
        make("buddy_plan", "搭子计划", "邀请好友组队，共同每日达标", "🤝", 30),
        make("iron_man", "铁人挑战", "连续 7 天每天 100% 完成", "🔥", 7),
        make("early_bird", "早起补水", "连续 5 天 8 点前喝第一杯", "🌅", 5),
    };
}

QVariantMap Challenge::toVariant() const {
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("description"), description},
        {QStringLiteral("emoji"), emoji},
        {QStringLiteral("durationDays"), durationDays},
        {QStringLiteral("rewardBadgeId"), rewardBadgeId},
        {QStringLiteral("isJoined"), isJoined},
        {QStringLiteral("currentProgress"), currentProgress},
        {QStringLiteral("progressRatio"), progressRatio()},
    };
}

}  // namespace tidelo
