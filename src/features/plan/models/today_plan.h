#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "features/plan/models/plan_time_slot.h"
#include "storage/boxes.h"
#include "utils/json.h"

namespace tidelo {

// The day's drinking plan (box "today_plans", keyed by its date). It is stored in the binary
// record layout of TodayPlanAdapter; the slots and the ticked times are kept as JSON texts inside
// it, exactly as they were written.
class TodayPlan {
public:
    static constexpr int kTypeId = TypeIds::TodayPlan;

    QString date;                      // 0: "2026-03-05", also the key
    QString summary;                   // 1
    int totalMl = 0;                   // 2
    QString slotsJson = QStringLiteral("[]");  // 3: array of the slots' map forms
    QString activityType;              // 4
    std::optional<double> temperature; // 5: the weather's temperature when made; none without
    std::optional<QString> cityName;   // 6
    QString generatedAt;               // 7: local ISO-8601 without zone ("2026-03-05T09:00:00.000")
    QString completedSlotsJson = QStringLiteral("[]");  // 8: array of the ticked slots' times

    // Read from slotsJson on first use and kept. Throws FormatError when the text is not a JSON
    // array (an element that is not an object reads as an empty slot, like any malformed map).
    // The plan's slots. (Qt reserves the word "slots", hence the longer name.)
    const QList<PlanTimeSlot>& timeSlots() const;
    // Read from completedSlotsJson on first use and kept; non-text entries are skipped. Throws
    // FormatError when the text is not a JSON array.
    const QStringList& completedSlots() const;

    // Reads both lists once (they are kept); throws FormatError when either text is damaged. A plan
    // that passed this never throws from timeSlots(), completedSlots() or toJson().
    void checkReadable() const;

    // Every field copied, the ticked times replaced; the copy reads its derived values afresh.
    TodayPlan copyWithCompleted(const QStringList& completed) const;

    static QString slotsToJson(const QList<PlanTimeSlot>& list);
    static QString timesToJson(const QStringList& times);

    // The whole record as one JSON object: date, summary, totalMl, slots (map forms),
    // completedSlots, activityType, temperature, cityName, generatedAt.
    nlohmann::ordered_json toJson() const;

    // The store's record interface; see TodayPlanAdapter.
    QByteArray encode() const;
    static TodayPlan decode(const QByteArray& data);

    // Stored fields only (the derived values follow from them).
    bool operator==(const TodayPlan& other) const;

private:
    mutable std::optional<QList<PlanTimeSlot>> slots_;
    mutable std::optional<QStringList> completedSlots_;
};

// The stored form: the field count 9 as one byte, then fields 0 to 8 in order, each as its number
// (one byte) and its value in the object store's value encoding (see BinaryRecordWriter).
// Reading takes the fields by number; a missing field or a value of the wrong type fails the read
// with a StoreError.
struct TodayPlanAdapter {
    static constexpr int kFieldCount = 9;
    static QByteArray write(const TodayPlan& plan);
    static TodayPlan read(const QByteArray& data);
};

}  // namespace tidelo
