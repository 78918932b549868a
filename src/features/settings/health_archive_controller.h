#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <vector>

#include "models/memory_fact.h"

namespace tidelo {

class BackendApiService;
class BackgroundTasks;
class Clock;
class MemoryService;

// The health archive page: the facts the assistant remembered, newest first, in three groups
// (health, preferences and habits, events to watch), and their deletion (the backend's copy
// first when signed in, then the local one).
class HealthArchiveController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_MOC_INCLUDE("service_types.h")
    // What it works on, each set once by the page that builds it.
    Q_PROPERTY(tidelo::MemoryService* memory MEMBER memory_ REQUIRED)
    Q_PROPERTY(tidelo::BackendApiService* backendApi MEMBER backendApi_ REQUIRED)
    Q_PROPERTY(tidelo::Clock* clock MEMBER clock_ REQUIRED)
    Q_PROPERTY(tidelo::BackgroundTasks* tasks MEMBER tasks_ REQUIRED)
    // [{key, emoji, label, count, facts: [{id, content, important, dateText, expiryText}]}],
    // only the groups that have facts, always in the order health, preference, event.
    Q_PROPERTY(QVariantList groups READ groups NOTIFY factsChanged)
    Q_PROPERTY(int count READ count NOTIFY factsChanged)
    Q_PROPERTY(bool deleting READ deleting NOTIFY deletingChanged)

public:
    explicit HealthArchiveController(QObject* parent = nullptr);
    // Reads the facts at once.
    HealthArchiveController(MemoryService& memory, BackendApiService& backendApi, Clock& clock,
                            BackgroundTasks& tasks, QObject* parent = nullptr);

    void classBegin() override {}
    void componentComplete() override { reload(); }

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
    void factsChanged();
    void deletingChanged();
    // The fact was not deleted; the page shows `message` in an error toast.
    void deleteFailed(const QString& message);

private:
    void setDeleting(bool deleting);

    MemoryService* memory_ = nullptr;
    BackendApiService* backendApi_ = nullptr;
    Clock* clock_ = nullptr;
    BackgroundTasks* tasks_ = nullptr;
    std::vector<MemoryFact> facts_;  // newest first
    // When they were read: the dates on the tiles count from then.
    QDateTime readAt_;
    bool deleting_ = false;
};

}  // namespace tidelo
