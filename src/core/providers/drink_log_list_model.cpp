#include "providers/drink_log_list_model.h"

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
    // A drink has no identity of its own: a list of the same length is the same drinks, changed.
    updateRows(logs_, logs, [](const DrinkLog&, const DrinkLog&) { return true; });
}

}  // namespace tidelo
