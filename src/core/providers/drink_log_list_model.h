#pragma once

#include <QList>

#include "models/drink_log.h"
#include "providers/row_list_model.h"

namespace tidelo {

// The day's drinks as a list model (roles time, icon, description, ml), so a list view changes
// only the rows that changed: a drink added at the end inserts one row, a removed one removes its
// row, an edited one is a data change, and only anything else resets the list.
class DrinkLogListModel : public RowListModel {
    Q_OBJECT

public:
    enum Role { TimeRole = Qt::UserRole + 1, IconRole, DescriptionRole, MlRole };

    using RowListModel::RowListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(logs_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setLogs(const QList<DrinkLog>& logs);

private:
    QList<DrinkLog> logs_;
};

}  // namespace tidelo
