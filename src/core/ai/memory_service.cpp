/*
 * Files facts under a cap and renders facts and session summaries as text for the prompt. Adding a
 * fact first clears expired ones, then evicts the oldest, all in one transaction. The two build
 * methods only read: they sort what they loaded and take the leading entries, so an expired fact
 * can still be in the box while the memory block leaves it out.
 */
#include "ai/memory_service.h"

#include <algorithm>

#include "platform/clock.h"
#include "storage/boxes.h"
#include "storage/database.h"

namespace tidelo {

MemoryService::MemoryService(ObjectStore& store, const Clock& clock)
    : store_(store), facts_(store, BoxNames::MemoryFacts), summaries_(store, BoxNames::SessionSummaries), clock_(clock) {}

void MemoryService::addFact(const MemoryFact& fact) {
    // Counted, trimmed and added in one transaction, so two processes filing facts at once cannot
    // both see room for one more.
    store_.database().transaction([&] {
        // Expired facts go first, so that they do not cost a live fact its place under the cap.
        cleanExpired();
        // One add normally removes one fact; looping keeps the cap even if something else
        // overfilled the box.
        for (auto entries = facts_.entries(); int(entries.size()) >= kMaxFacts; entries = facts_.entries()) {
            auto oldest = entries.begin();
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                // "<=": of two equally old facts the later one in key order goes.
                if (it->second.createdAt <= oldest->second.createdAt) oldest = it;
            }
            facts_.remove(oldest->first);
        }
        facts_.put(fact.id, fact);
    });
}

void MemoryService::cleanExpired() {
    const QDateTime now = clock_.now();
    std::vector<QString> expired;
    for (const auto& [key, fact] : facts_.entries())
        if (fact.isExpired(now)) expired.push_back(key);
    // Removal waits until the walk over the entries has finished.
    for (const auto& key : expired) facts_.remove(key);
}

std::vector<MemoryFact> MemoryService::getAllFacts() const { return facts_.values(); }

void MemoryService::deleteFact(const QString& id) { facts_.remove(id); }

QString MemoryService::categoryLabel(const QString& category) {
    if (category == QLatin1String("health")) return QStringLiteral("健康档案");
    if (category == QLatin1String("preference")) return QStringLiteral("偏好习惯");
    if (category == QLatin1String("habit")) return QStringLiteral("日常习惯");
    if (category == QLatin1String("event")) return QStringLiteral("重要事件");
    if (category == QLatin1String("reminder")) return QStringLiteral("提醒事项");
    return category;
}

QString MemoryService::buildMemoryContext() const {
    const QDateTime now = clock_.now();
    std::vector<MemoryFact> facts;
    for (auto& fact : facts_.values())
        if (!fact.isExpired(now)) facts.push_back(std::move(fact));
    // This order decides everything below: which category comes first, which facts represent it
    // and which ones fall outside the limits. Higher importance wins, then the newer fact.
    std::stable_sort(facts.begin(), facts.end(), [](const MemoryFact& a, const MemoryFact& b) {
        if (a.importance != b.importance) return a.importance > b.importance;
        return a.createdAt > b.createdAt;
    });

    // Categories in order of first appearance, each with its first few facts.
    std::vector<std::pair<QString, std::vector<const MemoryFact*>>> groups;
    // The groups hold pointers into facts, so that vector must not grow or be reordered from here
    // on.
    for (const auto& fact : facts) {
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == fact.category; });
        if (it == groups.end()) it = groups.insert(groups.end(), {fact.category, {}});
        // A sixth fact of one category is dropped here, before the overall limit is counted, so it
        // takes no place from other categories.
        if (int(it->second.size()) < kFactsPerCategory) it->second.push_back(&fact);
    }

    QString block;
    int selected = 0;
    for (const auto& [category, members] : groups) {
        // Checked before the heading is written, so no category appears without facts. Four groups
        // of 5 use up all 20 places and a fifth group is left out entirely.
        if (selected >= kFactsInPrompt) break;
        block += QStringLiteral("### ") + categoryLabel(category) + u'\n';
        for (const MemoryFact* fact : members) {
            // The limit can also fall inside a group: after 18 facts, a group of 5 contributes
            // only its first 2.
            if (selected >= kFactsInPrompt) break;
            block += QStringLiteral("- ") + (fact->isImportant() ? QStringLiteral("[重要] ") : QString()) +
                     fact->content + u'\n';
            ++selected;
        }
    }
    while (!block.isEmpty() && block.back().isSpace()) block.chop(1);
    return block;
}

QString MemoryService::buildSummaryContext() const {
    auto summaries = summaries_.values();
    std::stable_sort(summaries.begin(), summaries.end(),
                     [](const SessionSummary& a, const SessionSummary& b) { return a.createdAt > b.createdAt; });
    QStringList lines;
    for (int i = 0; i < int(summaries.size()) && i < kSummariesInPrompt; ++i) {
        const auto& s = summaries[size_t(i)];
        // Both values go in with one arg() call, so a %1 inside a summary is not taken for a
        // placeholder.
        lines.append(QStringLiteral("[%1] %2").arg(s.createdAt.date().toString(QStringLiteral("yyyy-MM-dd")), s.summary));
    }
    QString block = lines.join(u'\n');
    while (!block.isEmpty() && block.back().isSpace()) block.chop(1);
    return block;
}

}  // namespace tidelo
