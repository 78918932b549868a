/*
 * Loads and saves one JSON value in the preference store. save() calls load() inside the batch, so
 * edits land on what is stored then.
 */
#include "state/profile_store.h"

#include "storage/preference_store.h"

namespace tidelo {

const QString ProfileStore::kKey = QStringLiteral("user_profile");

UserProfile ProfileStore::load() const {
    const auto stored = prefs_.getString(kKey);
    return stored ? UserProfile::fromMap(jsonfield::parse(*stored, kKey)) : UserProfile{};
}

UserProfile ProfileStore::save(const UserProfile& base, const UserProfile& edited) {
    UserProfile result;
    prefs_.batch([&] {
        const ordered_json before = base.toMap();
        const ordered_json after = edited.toMap();
        ordered_json stored = load().toMap();
        // Base {a:1, b:2}, edited {a:1, b:3} and stored {a:5, b:2} give {a:5, b:3}: only b differs
        // from base.
        for (const auto& [key, value] : after.items())
            if (!before.contains(key) || before[key] != value) stored[key] = value;
        result = UserProfile::fromMap(stored);
        prefs_.setString(kKey, QString::fromStdString(result.toMap().dump()));
    });
    return result;
}

}  // namespace tidelo
