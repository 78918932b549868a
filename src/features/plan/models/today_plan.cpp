/*
 * Keeps a day's plan whose two lists, the time slots and the ticked times, are held as JSON text
 * and parsed on first use into caches. The text is what gets stored and compared; the caches only
 * derive from it. TodayPlanAdapter maps the fields to numbered places in a binary record. Decoding
 * does not parse the JSON, so unreadable list text shows up at the first access or in
 * checkReadable.
 */
#include "features/plan/models/today_plan.h"

#include <limits>

#include "storage/binary_record.h"
#include "storage/database.h"
#include "utils/errors.h"

namespace tidelo {

namespace {

using nlohmann::ordered_json;

ordered_json parseArray(const QString& text, const char* field) {
    // With exceptions switched off, malformed text gives a discarded value, which is not an array
    // either. Both cases therefore end in the same FormatError.
    ordered_json value = ordered_json::parse(text.toStdString(), nullptr, false);
    if (!value.is_array())
        throw FormatError(
            QStringLiteral("无法读取 TodayPlan 记录：%1 不是 JSON 数组").arg(QLatin1String(field)));
    return value;
}

}  // namespace

const QList<PlanTimeSlot>& TodayPlan::timeSlots() const {
    // Parsed once; later changes to slotsJson are not seen while the cache is filled. If parsing
    // throws, the cache stays empty and the next call tries again. The returned reference points
    // into the cache.
    if (!slots_) {
        QList<PlanTimeSlot> list;
        for (const auto& element : parseArray(slotsJson, "slotsJson")) list.append(PlanTimeSlot::fromMap(element));
        slots_ = std::move(list);
    }
    return *slots_;
}

const QStringList& TodayPlan::completedSlots() const {
    if (!completedSlots_) {
        QStringList list;
        for (const auto& element : parseArray(completedSlotsJson, "completedSlotsJson")) {
            // Entries that are not strings are dropped: ["08:00", 5] gives one time.
            if (element.is_string()) list.append(QString::fromStdString(element.get<std::string>()));
        }
        completedSlots_ = std::move(list);
    }
    return *completedSlots_;
}

void TodayPlan::checkReadable() const {
    // Called for their effect: each throws FormatError when its text is not a JSON array, and
    // otherwise leaves its cache filled.
    timeSlots();
    completedSlots();
}

TodayPlan TodayPlan::copyWithCompleted(const QStringList& completed) const {
    // Every field carries over (a field added later included); only the ticked list and its
    // cached reading change.
    TodayPlan copy = *this;
    copy.completedSlotsJson = timesToJson(completed);
    // The copy brought the old cache along; without the reset, completedSlots() would go on
    // returning the previous ticks. slots_ may stay, since slotsJson is unchanged.
    copy.completedSlots_.reset();
    return copy;
}

QString TodayPlan::slotsToJson(const QList<PlanTimeSlot>& list) {
    ordered_json array = ordered_json::array();
    for (const auto& slot : list) array.push_back(slot.toMap());
    return QString::fromStdString(array.dump());
}

QString TodayPlan::timesToJson(const QStringList& times) {
    ordered_json array = ordered_json::array();
    for (const auto& time : times) array.push_back(time.toStdString());
    return QString::fromStdString(array.dump());
}

ordered_json TodayPlan::toJson() const {
    ordered_json slotMaps = ordered_json::array();
    // Built from the parsed slots rather than slotsJson itself, so each slot comes out with
    // exactly its three keys and normalised values. Unreadable text makes this throw.
    for (const auto& slot : timeSlots()) slotMaps.push_back(slot.toMap());
    ordered_json out = ordered_json::object();
    out["date"] = date.toStdString();
    out["summary"] = summary.toStdString();
    out["totalMl"] = totalMl;
    out["slots"] = std::move(slotMaps);
    out["completedSlots"] = parseArray(timesToJson(completedSlots()), "completedSlotsJson");
    out["activityType"] = activityType.toStdString();
    // An absent temperature or city is written as null, so the key is present either way.
    out["temperature"] = temperature ? ordered_json(*temperature) : ordered_json(nullptr);
    out["cityName"] = cityName ? ordered_json(cityName->toStdString()) : ordered_json(nullptr);
    out["generatedAt"] = generatedAt.toStdString();
    return out;
}

// Lists are compared as text, so the same slots with different spacing or key order count as
// different. The caches are left out, so having read a list does not affect equality.
bool TodayPlan::operator==(const TodayPlan& other) const {
    return date == other.date && summary == other.summary && totalMl == other.totalMl &&
           slotsJson == other.slotsJson && activityType == other.activityType && temperature == other.temperature &&
           cityName == other.cityName && generatedAt == other.generatedAt &&
           completedSlotsJson == other.completedSlotsJson;
}

QByteArray TodayPlan::encode() const { return TodayPlanAdapter::write(*this); }

TodayPlan TodayPlan::decode(const QByteArray& data) { return TodayPlanAdapter::read(data); }

QByteArray TodayPlanAdapter::write(const TodayPlan& plan) {
    // The numbers identify the fields in stored records and must match those in read();
    // renumbering one would make existing records read wrongly.
    return BinaryRecordWriter(kFieldCount)
        .text(0, plan.date)
        .text(1, plan.summary)
        .integer(2, plan.totalMl)
        .text(3, plan.slotsJson)
        .text(4, plan.activityType)
        .optionalReal(5, plan.temperature)
        .optionalText(6, plan.cityName)
        .text(7, plan.generatedAt)
        .text(8, plan.completedSlotsJson)
        .bytes();
}

TodayPlan TodayPlanAdapter::read(const QByteArray& data) {
    const BinaryRecordReader fields(data, "TodayPlan");
    const qint64 total = fields.integer(2);
    // Checked before narrowing to int, since a larger stored total would otherwise turn silently
    // into another number.
    if (total < std::numeric_limits<int>::min() || total > std::numeric_limits<int>::max())
        throw StoreError(QStringLiteral("无法读取 TodayPlan 记录：字段 2 超出范围"));
    TodayPlan plan;
    plan.date = fields.text(0);
    plan.summary = fields.text(1);
    plan.totalMl = int(total);
    plan.slotsJson = fields.text(3);
    plan.activityType = fields.text(4);
    plan.temperature = fields.optionalReal(5);
    plan.cityName = fields.optionalText(6);
    plan.generatedAt = fields.text(7);
    plan.completedSlotsJson = fields.text(8);
    return plan;
}

}  // namespace tidelo
