/*
 * Prepares an object store for use. Adapters come before boxes, because openBox() throws for a
 * type id that is not registered; a second call on the same store throws as well, since
 * registerAdapter() refuses a known id.
 */
#include "storage/boxes.h"

#include "storage/object_store.h"

namespace tidelo {

void setUpObjectStore(ObjectStore& store) {
    store.registerAdapter(TypeIds::MemoryFact, QStringLiteral("MemoryFact"));
    store.registerAdapter(TypeIds::SessionSummary, QStringLiteral("SessionSummary"));
    store.registerAdapter(TypeIds::CustomReminder, QStringLiteral("CustomReminder"));
    store.registerAdapter(TypeIds::TodayPlan, QStringLiteral("TodayPlan"));
    store.openBox(BoxNames::MemoryFacts, TypeIds::MemoryFact);
    store.openBox(BoxNames::SessionSummaries, TypeIds::SessionSummary);
    store.openBox(BoxNames::CustomReminders, TypeIds::CustomReminder);
    store.openBox(BoxNames::TodayPlans, TypeIds::TodayPlan);
}

}  // namespace tidelo
