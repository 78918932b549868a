/*
 * Keeps the preset list as one JSON string in the preference store; update runs load, the caller's
 * change and the write inside one batch, so all three work on the same reading.
 */
#include "state/preset_store.h"

#include "storage/preference_store.h"

namespace tidelo {

const QString PresetStore::kKey = QStringLiteral("drink_presets");

QList<DrinkPreset> PresetStore::load() const {
    const auto stored = prefs_.getString(kKey);
    // Only a missing key gives the defaults; a stored [] loads as an empty list.
    if (!stored) return DrinkPreset::defaults();
    const ordered_json array = jsonfield::parse(*stored, kKey);
    jsonfield::expectArray(array, "drink_presets");
    QList<DrinkPreset> loaded;
    for (const auto& element : array) loaded.append(DrinkPreset::fromMap(element));
    return loaded;
}

QList<DrinkPreset> PresetStore::update(const std::function<void(QList<DrinkPreset>&)>& change) {
    QList<DrinkPreset> presets;
    prefs_.batch([&] {
        presets = load();
        // Compared with the result below, so defaults that stay unchanged are not stored either.
        const QList<DrinkPreset> before = presets;
        change(presets);
        // A change that changes nothing (an index out of range) leaves the store untouched.
        if (presets == before) return;
        ordered_json array = ordered_json::array();
        for (const auto& preset : presets) array.push_back(preset.toMap());
        prefs_.setString(kKey, QString::fromStdString(array.dump()));
    });
    return presets;
}

}  // namespace tidelo
