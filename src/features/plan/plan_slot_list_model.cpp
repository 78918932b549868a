/*
 * Serves the slot entries to QML by role and takes each new list as an update of the existing
 * rows.
 */
#include "features/plan/plan_slot_list_model.h"

namespace tidelo {

QVariant PlanSlotListModel::data(const QModelIndex& index, int role) const {
    // An out-of-range row yields an invalid QVariant, as an unknown role does.
    if (!index.isValid() || index.row() >= entries_.size()) return {};
    const PlanSlotEntry& entry = entries_.at(index.row());
    switch (role) {
    case TimeRole: return entry.time;
    case MlRole: return entry.ml;
    case NoteRole: return entry.note;
    case TickedRole: return entry.ticked;
    case SlotStateRole: return entry.state;
    case LastRole: return entry.last;
    default: return {};
    }
}

QHash<int, QByteArray> PlanSlotListModel::roleNames() const {
    // "slotState", not "state": a delegate item has a state of its own.
    return {{TimeRole, "time"},     {MlRole, "ml"},   {NoteRole, "note"},
            {TickedRole, "ticked"}, {SlotStateRole, "slotState"}, {LastRole, "last"}};
}

void PlanSlotListModel::setEntries(const QList<PlanSlotEntry>& entries) {
    // Rows are matched by time alone, so an entry whose tick or state differs still counts as the
    // same slot.
    updateRows(entries_, entries, [](const PlanSlotEntry& a, const PlanSlotEntry& b) { return a.time == b.time; });
}

}  // namespace tidelo
