#pragma once

#include <QList>

#include "models/drink_preset.h"
#include "providers/row_list_model.h"

namespace tidelo {

// The cups as a list model (roles icon, name, ml) in list order: an edited cup changes its row,
// a deleted one removes its row, a new one is inserted at the end.
class DrinkPresetListModel : public RowListModel {
    Q_OBJECT

public:
    enum Role { IconRole = Qt::UserRole + 1, NameRole, MlRole };

    using RowListModel::RowListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(presets_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setPresets(const QList<DrinkPreset>& presets);

private:
    QList<DrinkPreset> presets_;
};

}  // namespace tidelo
