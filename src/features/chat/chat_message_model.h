#pragma once

#include <QtQml/qqmlregistration.h>

#include <QAbstractListModel>
#include <QString>
#include <vector>

#include "models/chat_message.h"

namespace tidelo {

// The chat's visible messages for the list view, newest first (the list is laid out from the
// bottom up, so row 0 is the newest bubble). The chat updates it one message at a time (a
// streamed piece of text replaces one row, a new message inserts one); a loaded or cleared
// history brings it up to date from the whole list, touching only the rows that changed.
class ChatMessageModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Handed out by ChatController")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        MessageIdRole = Qt::UserRole + 1,
        IsUserRole,
        ContentRole,
        // "sending", "streaming", "done" or "error".
        StatusRole,
        // The local time of the message as "HH:mm".
        TimeTextRole,
        // An error about the API key: plain text with the way to the settings.
        OffersSettingsRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(rows_.size()); }

    // Takes the visible messages, oldest first.
    void update(const std::vector<ChatMessage>& visibleOldestFirst);
    // The row showing the message with that id (-1: none).
    int rowOf(const QString& id) const;
    void insertMessage(int row, const ChatMessage& message);
    void replaceMessage(int row, const ChatMessage& message);
    void removeMessage(int row);
    // The rows as they are shown, newest first.
    const std::vector<ChatMessage>& rows() const { return rows_; }

signals:
    void countChanged();

private:
    std::vector<ChatMessage> rows_;
};

}  // namespace tidelo
