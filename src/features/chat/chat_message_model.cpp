/*
 * Keeps chat messages newest first and announces changes through Qt's model signals. A whole list
 * comes in through update, which either inserts and refreshes single rows or resets the model;
 * insertMessage, replaceMessage and removeMessage each touch one row whose number the caller
 * supplies. A row number holds only until the next insertion, removal or reset.
 */
#include "features/chat/chat_message_model.h"

#include <algorithm>

#include "features/chat/utils/chat_view_rules.h"

namespace tidelo {

int ChatMessageModel::rowCount(const QModelIndex& parent) const {
    // A valid parent stands for a row, and rows have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ChatMessageModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(rows_.size())) return {};
    const ChatMessage& m = rows_[size_t(index.row())];
    switch (role) {
    case MessageIdRole:
        return m.id;
    case IsUserRole:
        return m.role == MessageRole::user;
    case ContentRole:
        return m.content;
    case StatusRole:
        return messageStatusName(m.status);
    case TimeTextRole:
        return m.timestamp.toString(QStringLiteral("HH:mm"));
    case OffersSettingsRole:
        return chatview::offersSettings(m);
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatMessageModel::roleNames() const {
    return {
        {MessageIdRole, "messageId"},   {IsUserRole, "isUser"},         {ContentRole, "content"},
        {StatusRole, "status"},         {TimeTextRole, "timeText"},     {OffersSettingsRole, "offersSettings"},
    };
}

void ChatMessageModel::update(const std::vector<ChatMessage>& visibleOldestFirst) {
    std::vector<ChatMessage> next(visibleOldestFirst.rbegin(), visibleOldestFirst.rend());
    const int before = count();

    // Messages are only ever appended to the conversation while it runs, so the rows shown so far
    // are normally the tail of the new list: insert the new ones at the front and refresh the
    // rest in place.
    const size_t added = next.size() >= rows_.size() ? next.size() - rows_.size() : 0;
    // Ids alone decide. Rows [c, b] against next [d, c, b] give added = 1 and a matching tail; a
    // next shorter than the rows, as after clearing a longer chat, leads to a reset.
    const bool sameTail = next.size() >= rows_.size() &&
                          std::equal(rows_.begin(), rows_.end(), next.begin() + qsizetype(added),
                                     [](const ChatMessage& a, const ChatMessage& b) { return a.id == b.id; });
    if (!sameTail) {
        beginResetModel();
        rows_ = std::move(next);
        endResetModel();
    } else {
        if (added > 0) {
            beginInsertRows({}, 0, int(added) - 1);
            rows_.insert(rows_.begin(), next.begin(), next.begin() + qsizetype(added));
            endInsertRows();
        }
        // Rows and next now line up index by index, so each older row is compared with its own new
        // state.
        for (size_t i = added; i < next.size(); ++i) {
            if (rows_[i] == next[i]) continue;
            rows_[i] = next[i];
            const QModelIndex at = index(int(i));
            emit dataChanged(at, at);
        }
    }
    // A reset can leave as many rows as before; then no new count is announced.
    if (count() != before) emit countChanged();
}

int ChatMessageModel::rowOf(const QString& id) const {
    // From the newest: the row that changes is nearly always the first.
    const auto it =
        std::find_if(rows_.begin(), rows_.end(), [&](const ChatMessage& m) { return m.id == id; });
    return it == rows_.end() ? -1 : int(it - rows_.begin());
}

void ChatMessageModel::insertMessage(int row, const ChatMessage& message) {
    // The row must lie between 0, the newest end, and count(), which adds at the oldest end.
    beginInsertRows({}, row, row);
    rows_.insert(rows_.begin() + row, message);
    endInsertRows();
    emit countChanged();
}

void ChatMessageModel::replaceMessage(int row, const ChatMessage& message) {
    ChatMessage& shown = rows_[size_t(row)];
    // An equal message sends no signal, so the view need not draw the bubble again.
    if (shown == message) return;
    shown = message;
    const QModelIndex at = index(row);
    emit dataChanged(at, at);
}

void ChatMessageModel::removeMessage(int row) {
    // The row must exist: the -1 that rowOf gives for an unknown id has to be caught by the
    // caller, as ChatController::updateRow does.
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
    emit countChanged();
}

}  // namespace tidelo
