#include "providers/drink_preset_list_model.h"

namespace tidelo {

QVariant DrinkPresetListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= presets_.size()) return {};
    const DrinkPreset& preset = presets_.at(index.row());
    switch (role) {
    case IconRole: return preset.icon;
    case NameRole: return preset.name;
    case MlRole: return preset.ml;
    default: return {};
    }
}

QHash<int, QByteArray> DrinkPresetListModel::roleNames() const {
    return {{IconRole, "icon"}, {NameRole, "name"}, {MlRole, "ml"}};
}

void DrinkPresetListModel::setPresets(const QList<DrinkPreset>& presets) {
    // A cup is known by its place only: the same number of cups is an edit in place.
    updateRows(presets_, presets, [](const DrinkPreset&, const DrinkPreset&) { return true; });
}

}  // namespace tidelo
