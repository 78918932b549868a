#pragma once

#include <QAbstractListModel>
#include <QList>

#include "models/drink_log.h"

namespace tidelo {

// The day's drinks as a list model (roles time, icon, description, ml), so a list view changes
// only the rows that changed: a drink added at the end inserts one row, an edited one is a data
// change, and only anything else resets the list.
class DrinkLogListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { TimeRole = Qt::UserRole + 1, IconRole, DescriptionRole, MlRole };

    using QAbstractListModel::QAbstractListModel;

    int count() const { return int(logs_.size()); }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count(); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setLogs(const QList<DrinkLog>& logs);

signals:
    void countChanged();

private:
    QList<DrinkLog> logs_;
};

}  // namespace tidelo
