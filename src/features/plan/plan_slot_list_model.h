#pragma once

#include <QtQml/qqmlregistration.h>

#include <QList>
#include <QString>

#include "providers/row_list_model.h"

namespace tidelo {

// One slot of today's plan as the plan tab shows it: `state` is "past", "near" or "later" when it
// was read, `last` marks the day's final slot.
struct PlanSlotEntry {
    QString time;
    int ml = 0;
    QString note;
    bool ticked = false;
    QString state;
    bool last = false;

    bool operator==(const PlanSlotEntry&) const = default;
};

// Today's slots as a list model (roles time, ml, note, ticked, slotState, last). A slot is known
// by its time, so ticking one or the clock moving it from "near" to "past" changes its row only.
class PlanSlotListModel : public RowListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The plan controller owns the slot list")

public:
    enum Role { TimeRole = Qt::UserRole + 1, MlRole, NoteRole, TickedRole, SlotStateRole, LastRole };

    using RowListModel::RowListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(entries_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setEntries(const QList<PlanSlotEntry>& entries);

private:
    QList<PlanSlotEntry> entries_;
};

}  // namespace tidelo
