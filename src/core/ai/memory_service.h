#pragma once

#include <QObject>
#include <QString>
#include <vector>

#include "models/memory_fact.h"
#include "models/session_summary.h"
#include "storage/object_store.h"

namespace tidelo {

class Clock;

// Long-term memory of the assistant: the facts it archived about the user and the summaries of
// past sessions, rendered as the two text blocks the system prompt embeds. One instance per process
// (AppCore owns it); it keeps no state besides the object store.
//
// Every operation is synchronous: the object store is a local SQLite file. Store failures are not
// caught here; they reach the caller (the tool registry reports them to the model).
class MemoryService : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxFacts = 100;
    static constexpr int kFactsPerCategory = 5;
    static constexpr int kFactsInPrompt = 20;
    static constexpr int kSummariesInPrompt = 3;

    MemoryService(ObjectStore& store, const Clock& clock);

    // Removes expired facts, makes room under the cap by dropping the oldest fact, then stores the
    // fact under its id (replacing a fact with the same id).
    void addFact(const MemoryFact& fact);
    void cleanExpired();
    // In the box's key order.
    std::vector<MemoryFact> getAllFacts() const;
    // Local record only; the backend copy is the caller's business.
    void deleteFact(const QString& id);

    // The "what you know about the user" block: empty when there is nothing to say.
    QString buildMemoryContext() const;
    // The newest session summaries, one dated line each: empty when there are none.
    QString buildSummaryContext() const;

    // The heading used for a category in the memory block (the category itself when unknown).
    static QString categoryLabel(const QString& category);

private:
    ObjectStore& store_;
    Box<MemoryFact> facts_;
    Box<SessionSummary> summaries_;
    const Clock& clock_;
};

}  // namespace tidelo
