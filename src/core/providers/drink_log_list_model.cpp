#include "providers/drink_log_list_model.h"

#include <algorithm>

namespace tidelo {

QVariant DrinkLogListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= logs_.size()) return {};
    const DrinkLog& log = logs_.at(index.row());
    switch (role) {
    case TimeRole: return log.time;
    case IconRole: return log.icon;
    case DescriptionRole: return log.description;
    case MlRole: return log.ml;
    default: return {};
    }
}

QHash<int, QByteArray> DrinkLogListModel::roleNames() const {
    return {{TimeRole, "time"}, {IconRole, "icon"}, {DescriptionRole, "description"}, {MlRole, "ml"}};
}

void DrinkLogListModel::setLogs(const QList<DrinkLog>& logs) {
    const qsizetype kept = std::min(logs.size(), logs_.size());
    const bool samePrefix = std::equal(logs.begin(), logs.begin() + kept, logs_.begin());
    if (samePrefix && logs.size() > logs_.size()) {
        beginInsertRows({}, int(logs_.size()), int(logs.size()) - 1);
        logs_ = logs;
        endInsertRows();
        emit countChanged();
    } else if (logs.size() == logs_.size()) {
        for (int row = 0; row < logs.size(); ++row) {
            if (logs.at(row) == logs_.at(row)) continue;
            logs_[row] = logs.at(row);
            emit dataChanged(index(row), index(row));
        }
    } else {
        beginResetModel();
        logs_ = logs;
        endResetModel();
        emit countChanged();
    }
}

}  // namespace tidelo
