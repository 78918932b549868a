#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <vector>

#include "app_services.h"
#include "models/memory_fact.h"
#include "providers/user_provider.h"

namespace tidelo {

// The health archive page: the facts the assistant remembered, newest first, in three groups
// (health, preferences and habits, events to watch), and their deletion (the backend's copy
// first when signed in, then the local one).
class HealthArchiveController : public QObject {
    Q_OBJECT
    Q_PROPERTY(tidelo::AppServices* services READ services WRITE setServices NOTIFY servicesChanged)
    // [{key, emoji, label, count, facts: [{id, content, important, dateText, expiryText}]}],
    // only the groups that have facts, always in the order health, preference, event.
    Q_PROPERTY(QVariantList groups READ groups NOTIFY factsChanged)
    Q_PROPERTY(int count READ count NOTIFY factsChanged)
    Q_PROPERTY(bool deleting READ deleting NOTIFY deletingChanged)

public:
    explicit HealthArchiveController(QObject* parent = nullptr);

    UserProvider* userProvider() const { return userProvider_; }
    AppServices* services() const { return services_; }
    void setServices(AppServices* services);

    QVariantList groups() const;
    int count() const { return int(facts_.size()); }
    bool deleting() const { return deleting_; }

    // Rereads the facts from long-term memory.
    Q_INVOKABLE void reload();
    // The question of the delete confirmation: "确定删除「{first 20 characters…}」？"
    Q_INVOKABLE QString confirmMessage(const QString& content) const;
    // Deletes a confirmed fact: emits deleteFailed(message) when it stays, reloads otherwise.
    Q_INVOKABLE void deleteFact(const QString& id);

    QCoro::Task<void> runDelete(QString id);

    // "health", "preference" or "event" for a fact's category (unknown categories: "health").
    static QString groupOf(const QString& category);
    // The creation date as the tiles show it: "今天", "昨天", "{n}天前" (2–6 days), else
    // "{month}/{day}"; days are the elapsed time cut to whole days.
    static QString dateText(const QDateTime& date, const QDateTime& now);
    // An expiry date: past dates as dateText; ahead, "今天", "明天", "{n}天后" or "{month}/{day}".
    static QString expiryText(const QDateTime& date, const QDateTime& now);
    // The first 20 characters followed by "…" when the text is longer.
    static QString quote(const QString& content);

signals:
    void servicesChanged();
    void factsChanged();
    void deletingChanged();
    // The fact was not deleted; the page shows `message` in an error toast.
    void deleteFailed(const QString& message);

private:
    void setDeleting(bool deleting);

    QPointer<UserProvider> userProvider_;
    // The composition root behind the provider (set with it).
    QPointer<AppServices> services_;
    std::vector<MemoryFact> facts_;  // newest first
    bool deleting_ = false;
};

}  // namespace tidelo
