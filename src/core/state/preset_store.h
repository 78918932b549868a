#pragma once

#include <QList>
#include <QString>
#include <functional>

#include "models/drink_preset.h"

namespace tidelo {

class PreferenceStore;

// The quick-drink cups as stored under "drink_presets".
class PresetStore {
public:
    static const QString kKey;

    explicit PresetStore(PreferenceStore& prefs) : prefs_(prefs) {}

    // The stored list; the defaults when none is stored. Throws FormatError for a damaged one.
    QList<DrinkPreset> load() const;
    // Applies `change` to the list as stored now and writes the result, in one transaction.
    QList<DrinkPreset> update(const std::function<void(QList<DrinkPreset>&)>& change);

private:
    PreferenceStore& prefs_;
};

}  // namespace tidelo
