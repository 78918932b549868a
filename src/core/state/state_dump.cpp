/*
 * Builds two pretty-printed JSON texts, one from the user provider's current state and one from
 * the stored preferences. Both fill ordered_json objects, which keep insertion order, so the order
 * of the assignments is the order of the output. The preference dump asks isCredentialKey about
 * each key and puts the text from credentialMask in place of a match. Nothing is written back to
 * the provider or the store.
 */
#include "state/state_dump.h"

#include <QStringList>
#include <QVariant>

#include "ai/ai_config.h"
#include "models/json_fields.h"
#include "providers/user_provider.h"
#include "storage/preference_store.h"
#include "utils/json.h"

namespace tidelo {

using jsonfield::str;
using nlohmann::ordered_json;

QString userStateJson(const UserProvider& user, bool withDescriptions) {
    const UserProfile& p = user.profile();
    ordered_json profile = ordered_json::object();
    profile["nickname"] = str(p.nickname);
    profile["weight"] = p.weight;
    profile["dailyGoalMl"] = p.dailyGoalMl;
    profile["wakeTime"] = str(p.wakeTime);
    profile["bedTime"] = str(p.bedTime);
    profile["reminderIntervalMin"] = p.reminderIntervalMin;
    profile["reminderStyle"] = str(p.reminderStyle);
    profile["notificationsEnabled"] = p.notificationsEnabled;
    profile["onboardingCompleted"] = p.onboardingCompleted;

    ordered_json logs = ordered_json::array();
    // One local list feeds both the "logs" array and "logsCount", so the two agree within a dump.
    const auto todayLogs = user.logs();
    for (const auto& log : todayLogs) {
        ordered_json entry = ordered_json::object();
        entry["time"] = str(log.time);
        entry["ml"] = log.ml;
        entry["icon"] = str(log.icon);
        if (withDescriptions) entry["description"] = str(log.description);
        logs.push_back(std::move(entry));
    }
    // Day numbers as texts: JSON object keys.
    ordered_json hits = ordered_json::object();
    // A day key 5 with value true comes out as "5": true.
    const auto monthly = user.monthlyHits();
    for (auto it = monthly.cbegin(); it != monthly.cend(); ++it) hits[std::to_string(it.key())] = it.value();

    ordered_json state = ordered_json::object();
    state["profile"] = std::move(profile);
    state["todayMl"] = user.todayMl();
    state["progress"] = user.progress();
    state["remainingMl"] = user.remainingMl();
    state["streakDays"] = user.streakDays();
    state["logsCount"] = todayLogs.size();
    state["logs"] = std::move(logs);
    state["monthlyHits"] = std::move(hits);
    return QString::fromStdString(state.dump(2));
}

QString preferencesJson(const PreferenceStore& prefs) {
    const QStringList keys = prefs.keys();
    ordered_json all = ordered_json::object();
    for (const QString& key : keys) {
        // Tested before the value is read, so a credential's stored value is not even fetched
        // here.
        if (isCredentialKey(key)) {
            all[str(key)] = str(credentialMask());
            continue;
        }
        const QVariant value = prefs.value(key);
        // Indexing creates the entry, and the switch then fills it through the reference. The
        // cases match the QVariant types the store's decode produces; a key removed since keys()
        // ran gives an invalid QVariant and ends as null.
        ordered_json& slot = all[str(key)];
        switch (value.typeId()) {
            case QMetaType::QString:
                slot = str(value.toString());
                break;
            case QMetaType::LongLong:
                slot = value.toLongLong();
                break;
            case QMetaType::Double:
                slot = value.toDouble();
                break;
            case QMetaType::Bool:
                slot = value.toBool();
                break;
            case QMetaType::QStringList: {
                // Set to an array first so that an empty list prints as [] and not as null.
                slot = ordered_json::array();
                for (const QString& item : value.toStringList()) slot.push_back(str(item));
                break;
            }
            default:
                slot = nullptr;
                break;
        }
    }
    return QString::fromStdString(all.dump(2));
}

bool isCredentialKey(const QString& key) {
    // The three credentials the app knows, and anything named like one, so a secret stored by a
    // later feature does not leak through the dump before someone remembers to list it here.
    static const QStringList known = {QString::fromLatin1(AiConfig::kApiKeyName),
                                      QStringLiteral("backend_access_token"),
                                      QStringLiteral("backend_refresh_token")};
    if (known.contains(key)) return true;
    // The known names above match exactly, these patterns in any letter case: "Sync_Token" is
    // lowered to "sync_token" and matches the suffix, while "token_count" matches nothing and is
    // shown.
    const QString lower = key.toLower();
    return lower.endsWith(QLatin1String("_token")) || lower.endsWith(QLatin1String("api_key")) ||
           lower.contains(QLatin1String("secret")) || lower.contains(QLatin1String("password"));
}

QString credentialMask() {
    // The length is fixed, so the output does not tell how long the secret is.
    return QStringLiteral("******");
}

}  // namespace tidelo
