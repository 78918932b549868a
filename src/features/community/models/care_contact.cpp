/*
 * Turns a contact's two amounts into progress, status and card texts, and converts the contact to
 * and from its stored JSON. The texts build on each other: statusText() asks status(), which asks
 * progress(), so a changed amount reaches all three at the next call. Derived values are computed
 * on demand for toVariant() and are left out of toMap().
 */
#include "features/community/models/care_contact.h"

#include <algorithm>

namespace tidelo {

using namespace jsonfield;

double CareContact::progress() const {
    // Keeps a goal of 0 from being a divisor. Otherwise 2500 of 2000 ml gives 1.25, clamped to
    // 1.0, and a negative amount gives 0.0.
    if (mockDailyGoalMl < 1) return 0.0;
    return std::clamp(double(mockTodayMl) / double(mockDailyGoalMl), 0.0, 1.0);
}

QString CareContact::status() const {
    // A goal below 1 can't be reached: 500 ml against a goal of 0 has progress 0.0 and ends as
    // "inProgress".
    if (progress() >= 1.0) return QStringLiteral("done");
    if (mockTodayMl < 1) return QStringLiteral("notStarted");
    return QStringLiteral("inProgress");
}

QString CareContact::statusText() const {
    const QString s = status();
    if (s == QLatin1String("done")) return QStringLiteral("✓ 已喝 %1ml").arg(mockTodayMl);
    if (s == QLatin1String("inProgress")) return QStringLiteral("⚠ 仅喝了 %1ml").arg(mockTodayMl);
    return QStringLiteral("⚠ 还没开始喝");
}

QString CareContact::displayLabel() const {
    return relationship == QLatin1String("family") ? QStringLiteral("%1（家人）").arg(name)
                                                   : QStringLiteral("%1（朋友）").arg(name);
}

QString CareContact::nudgeText() const {
    if (!nudgeSentAt.isValid()) return {};
    // A delivery time before the latest sending belongs to an earlier nudge: sent 09:00, delivered
    // 08:30 the same day still reads as waiting. Equal times count as delivered.
    if (!nudgeDeliveredAt.isValid() || nudgeDeliveredAt < nudgeSentAt) return QStringLiteral("提醒待送达");
    const QString time = nudgeDeliveredAt.toString(QStringLiteral("HH:mm"));
    return QStringLiteral("提醒已送达 %1月%2日 %3")
        .arg(nudgeDeliveredAt.date().month())
        .arg(nudgeDeliveredAt.date().day())
        .arg(time);
}

ordered_json CareContact::toMap() const {
    ordered_json m = ordered_json::object();
    m["id"] = str(id);
    m["name"] = str(name);
    m["relationship"] = str(relationship);
    m["avatarEmoji"] = str(avatarEmoji);
    m["mockDailyGoalMl"] = mockDailyGoalMl;
    m["mockTodayMl"] = mockTodayMl;
    // An unset time leaves its key out, and fromMap() then leaves the field invalid, so "no nudge"
    // survives a round trip.
    if (nudgeSentAt.isValid()) m["nudgeSentAt"] = str(nudgeSentAt.toString(Qt::ISODateWithMs));
    if (nudgeDeliveredAt.isValid()) m["nudgeDeliveredAt"] = str(nudgeDeliveredAt.toString(Qt::ISODateWithMs));
    return m;
}

CareContact CareContact::fromMap(const ordered_json& map) {
    expectObject(map, "CareContact");
    CareContact c;
    c.id = requiredText(map, "id");
    c.name = requiredText(map, "name");
    const auto relationship = map.find("relationship");
    c.relationship = _normalizeRelationship(relationship == map.end() ? nullptr : &*relationship);
    c.avatarEmoji = requiredText(map, "avatarEmoji");
    c.mockDailyGoalMl = integer(map, "mockDailyGoalMl", 2000);
    c.mockTodayMl = integer(map, "mockTodayMl", 0);
    for (auto [key, field] : {std::pair{"nudgeSentAt", &CareContact::nudgeSentAt},
                              std::pair{"nudgeDeliveredAt", &CareContact::nudgeDeliveredAt}}) {
        // A missing key or a value that isn't text is skipped; text that doesn't parse yields an
        // invalid time, which nudgeText() treats as not set.
        const auto it = map.find(key);
        if (it != map.end() && it->is_string())
            c.*field = QDateTime::fromString(QString::fromStdString(it->get<std::string>()), Qt::ISODateWithMs);
    }
    return c;
}

QString CareContact::_normalizeRelationship(const ordered_json* stored) {
    if (stored && stored->is_string()) {
        const std::string& value = stored->get_ref<const std::string&>();
        // The match is exact, so "Mom" becomes a friend. A stored "mom" turns into "family" here
        // and is written back that way by the next toMap().
        if (value == "family" || value == "mom" || value == "dad" || value == "partner")
            return QStringLiteral("family");
    }
    return QStringLiteral("friend");
}

QVariantMap CareContact::toVariant() const {
    // The nudge times appear only within nudgeText, so this map alone can't restore them.
    return {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("relationship"), relationship},
        {QStringLiteral("avatarEmoji"), avatarEmoji},
        {QStringLiteral("mockDailyGoalMl"), mockDailyGoalMl},
        {QStringLiteral("mockTodayMl"), mockTodayMl},
        {QStringLiteral("progress"), progress()},
        {QStringLiteral("status"), status()},
        {QStringLiteral("statusText"), statusText()},
        {QStringLiteral("displayLabel"), displayLabel()},
        {QStringLiteral("nudgeText"), nudgeText()},
    };
}

}  // namespace tidelo
