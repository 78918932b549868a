#pragma once

#include <QList>

#include "features/community/models/care_contact.h"
#include "providers/row_list_model.h"

namespace tidelo {

// The care contacts as a list model, in list order. Roles: contactId, name, relationship,
// avatarEmoji, progress, status, statusText, displayLabel, ringColor, and `contact`, the whole
// entry as a map (CareContact::toVariant() with ringColor) for a card that shows all of it.
// A contact is known by its id: a new amount changes its row, a contact gone removes its row.
class CareContactListModel : public RowListModel {
    Q_OBJECT

public:
    enum Role {
        ContactIdRole = Qt::UserRole + 1,
        NameRole,
        RelationshipRole,
        AvatarEmojiRole,
        ProgressRole,
        StatusRole,
        StatusTextRole,
        DisplayLabelRole,
        RingColorRole,
        ContactRole,
    };

    using RowListModel::RowListModel;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(contacts_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setContacts(const QList<CareContact>& contacts);

private:
    QList<CareContact> contacts_;
};

}  // namespace tidelo
