/*
 * Converts records between typed fields and JSON objects whose keys are field numbers.
 * RecordWriter collects fields into an object and dumps it as bytes; RecordFields parses such
 * bytes once and checks a field's JSON type when it is asked for. Both sides share the same key
 * and date-time formats, so a change to either must be made for reading and writing together.
 */
#include "storage/record_fields.h"

#include "storage/database.h"

namespace tidelo {

namespace {

// JSON object keys are strings, so field 3 is stored under "3".
std::string key(int field) { return std::to_string(field); }

}  // namespace

// Only the pointer to typeName is kept, so the text must outlive this object; a string literal
// does.
RecordFields::RecordFields(const QByteArray& data, const char* typeName) : typeName_(typeName) {
    // With exceptions off, malformed bytes give a discarded value, which is not an object and so
    // ends in the StoreError below.
    object_ = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (!object_.is_object()) {
        throw StoreError(QStringLiteral("无法读取 %1 记录：不是 JSON 对象").arg(QLatin1String(typeName_)));
    }
}

const nlohmann::json& RecordFields::at(int field) const {
    // Static because at returns a reference. A missing field looks like a stored null, which the
    // type checks of the required readers then refuse.
    static const nlohmann::json null;
    const auto it = object_.find(key(field));
    return it == object_.end() ? null : *it;
}

void RecordFields::fail(int field, const char* expected) const {
    throw StoreError(QStringLiteral("无法读取 %1 记录：字段 %2 应为%3")
                         .arg(QLatin1String(typeName_))
                         .arg(field)
                         .arg(QString::fromUtf8(expected)));
}

QString RecordFields::text(int field) const {
    const auto& v = at(field);
    if (!v.is_string()) fail(field, "文本");
    return QString::fromStdString(v.get<std::string>());
}

bool RecordFields::boolean(int field) const {
    const auto& v = at(field);
    if (!v.is_boolean()) fail(field, "布尔值");
    return v.get<bool>();
}

qint64 RecordFields::integer(int field) const {
    const auto& v = at(field);
    // Checks the JSON type, not the amount: 3 is accepted, 3.0 is refused.
    if (!v.is_number_integer()) fail(field, "整数");
    return v.get<qint64>();
}

QDateTime RecordFields::dateTime(int field) const {
    const auto value = optionalDateTime(field);
    // Malformed text has already thrown in optionalDateTime; only an absent or null field gets
    // here.
    if (!value) fail(field, "日期时间");
    return *value;
}

std::optional<QDateTime> RecordFields::optionalDateTime(int field) const {
    const auto& v = at(field);
    if (v.is_null()) return std::nullopt;
    if (!v.is_string()) fail(field, "日期时间");
    auto parsed = parseDateTime(QString::fromStdString(v.get<std::string>()));
    if (!parsed) fail(field, "日期时间");
    return parsed;
}

QStringList RecordFields::textList(int field) const {
    const auto& v = at(field);
    if (!v.is_array()) fail(field, "文本列表");
    QStringList out;
    for (const auto& item : v) {
        if (!item.is_string()) fail(field, "文本列表");
        out.append(QString::fromStdString(item.get<std::string>()));
    }
    return out;
}

QString RecordFields::dateTimeText(const QDateTime& when) {
    // The fixed offset makes toString print it; a plain local time would be written without one.
    // 09:00 at UTC+8 ends in "T09:00:00.000+08:00".
    return when.toOffsetFromUtc(when.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

std::optional<QDateTime> RecordFields::parseDateTime(const QString& text) {
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) return std::nullopt;
    return parsed;
}

RecordWriter& RecordWriter::text(int field, const QString& value) {
    object_[key(field)] = value.toStdString();
    return *this;
}

RecordWriter& RecordWriter::boolean(int field, bool value) {
    object_[key(field)] = value;
    return *this;
}

RecordWriter& RecordWriter::integer(int field, qint64 value) {
    object_[key(field)] = value;
    return *this;
}

RecordWriter& RecordWriter::dateTime(int field, const QDateTime& value) {
    object_[key(field)] = RecordFields::dateTimeText(value).toStdString();
    return *this;
}

RecordWriter& RecordWriter::optionalDateTime(int field, const std::optional<QDateTime>& value) {
    if (value) return dateTime(field, *value);
    // Stored as an explicit null, which optionalDateTime reads back as nullopt.
    object_[key(field)] = nullptr;
    return *this;
}

RecordWriter& RecordWriter::textList(int field, const QStringList& value) {
    // Starting from array() keeps an empty list as []; a default value would be null, which
    // textList refuses.
    auto list = nlohmann::ordered_json::array();
    for (const auto& item : value) list.push_back(item.toStdString());
    object_[key(field)] = std::move(list);
    return *this;
}

QByteArray RecordWriter::bytes() const { return QByteArray::fromStdString(object_.dump()); }

}  // namespace tidelo
