/*
 * Exposes care contacts to QML views, one row per contact. data() computes the derived roles from
 * the contact at each call, so they follow its amounts without being cached. New lists come in
 * through setContacts(), which hands the row changes to updateRows().
 */
#include "features/community/providers/care_contact_list_model.h"

#include "features/community/utils/community_view_logic.h"

namespace tidelo {

QVariant CareContactListModel::data(const QModelIndex& index, int role) const {
    // Covers an index held from before the list shrank; the view then gets an empty value instead
    // of a read past the end.
    if (!index.isValid() || index.row() >= contacts_.size()) return {};
    const CareContact& contact = contacts_.at(index.row());
    switch (role) {
    case ContactIdRole: return contact.id;
    case NameRole: return contact.name;
    case RelationshipRole: return contact.relationship;
    case AvatarEmojiRole: return contact.avatarEmoji;
    case ProgressRole: return contact.progress();
    case StatusRole: return contact.status();
    case StatusTextRole: return contact.statusText();
    case DisplayLabelRole: return contact.displayLabel();
    case RingColorRole: return community::ringColor(contact.progress());
    case ContactRole: {
        QVariantMap map = contact.toVariant();
        // toVariant() carries no colour, so it is added here from the same progress that
        // RingColorRole uses; the two roles therefore agree.
        map.insert(QStringLiteral("ringColor"), community::ringColor(contact.progress()));
        return map;
    }
    default: return {};
    }
}

QHash<int, QByteArray> CareContactListModel::roleNames() const {
    // "contactId", not "id": a QML delegate cannot have a property named id.
    return {{ContactIdRole, "contactId"},       {NameRole, "name"},
            {RelationshipRole, "relationship"}, {AvatarEmojiRole, "avatarEmoji"},
            {ProgressRole, "progress"},         {StatusRole, "status"},
            {StatusTextRole, "statusText"},     {DisplayLabelRole, "displayLabel"},
            {RingColorRole, "ringColor"},       {ContactRole, "contact"}};
}

void CareContactListModel::setContacts(const QList<CareContact>& contacts) {
    // Rows are matched by id alone, not by the full comparison of CareContact. A contact whose
    // amount went from 300 to 500 ml is thus still the same row, with new content.
    updateRows(contacts_, contacts, [](const CareContact& a, const CareContact& b) { return a.id == b.id; });
}

}  // namespace tidelo
