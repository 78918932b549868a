#pragma once

#include <QAbstractListModel>
#include <QList>
#include <algorithm>

namespace tidelo {

// The common part of the list models the screens show (cups, plan slots, care contacts): a count
// for QML and an update that tells the views what changed instead of resetting on every change,
// so the delegates of untouched rows live on with their state (a running pulse, a locked button,
// a half-swiped row). Each model keeps its rows as a QList of plain values and calls updateRows.
class RowListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    int count() const { return rowCount(); }

signals:
    void countChanged();

protected:
    // Makes `rows` equal to `next`, announced as cheaply as the change allows: one row gone (the
    // others equal) is that row's removal, rows added at the end (the others equal) are inserted,
    // the same items in the same order (`sameItem(old, new)`, e.g. the same id) change only the
    // rows whose values differ; anything else resets the model.
    template <typename T, typename SameItem>
    void updateRows(QList<T>& rows, const QList<T>& next, SameItem sameItem) {
        if (next == rows) return;
        const qsizetype had = rows.size();
        if (next.size() == had - 1) {
            const qsizetype gone = std::mismatch(next.begin(), next.end(), rows.begin()).first - next.begin();
            if (std::equal(next.begin() + gone, next.end(), rows.begin() + gone + 1)) {
                beginRemoveRows({}, int(gone), int(gone));
                rows.removeAt(gone);
                endRemoveRows();
                emit countChanged();
                return;
            }
        } else if (next.size() > had && std::equal(rows.begin(), rows.end(), next.begin())) {
            beginInsertRows({}, int(had), int(next.size()) - 1);
            rows = next;
            endInsertRows();
            emit countChanged();
            return;
        } else if (next.size() == had && std::equal(rows.begin(), rows.end(), next.begin(), sameItem)) {
            for (int row = 0; row < had; ++row) {
                if (rows.at(row) == next.at(row)) continue;
                rows[row] = next.at(row);
                emit dataChanged(index(row), index(row));
            }
            return;
        }
        beginResetModel();
        rows = next;
        endResetModel();
        if (rows.size() != had) emit countChanged();
    }
};

}  // namespace tidelo
