#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

#include "utils/json.h"

namespace tidelo {

// Object-store records keep each field under its field number ({"0": ..., "1": ...}), so a field
// can be added later without disturbing the ones already written. RecordFields reads such a
// record and turns every missing or wrongly typed field into a StoreError naming the record type.
class RecordFields {
public:
    // Parses the stored bytes; throws StoreError unless they hold a JSON object.
    RecordFields(const QByteArray& data, const char* typeName);

    QString text(int field) const;
    qint64 integer(int field) const;
    bool boolean(int field) const;
    QDateTime dateTime(int field) const;
    // Absent or null gives nullopt.
    std::optional<QDateTime> optionalDateTime(int field) const;
    QStringList textList(int field) const;

    // A date-time as stored: ISO 8601 with milliseconds and the UTC offset of the moment, so the
    // local wall time it was written with (and therefore its local date) survives a zone change.
    static QString dateTimeText(const QDateTime& when);
    static std::optional<QDateTime> parseDateTime(const QString& text);

private:
    const nlohmann::json& at(int field) const;
    [[noreturn]] void fail(int field, const char* expected) const;

    nlohmann::json object_;
    const char* typeName_;
};

// Builds the stored bytes of a record field by field.
class RecordWriter {
public:
    RecordWriter& text(int field, const QString& value);
    RecordWriter& integer(int field, qint64 value);
    RecordWriter& boolean(int field, bool value);
    RecordWriter& dateTime(int field, const QDateTime& value);
    RecordWriter& optionalDateTime(int field, const std::optional<QDateTime>& value);
    RecordWriter& textList(int field, const QStringList& value);
    QByteArray bytes() const;

private:
    nlohmann::ordered_json object_ = nlohmann::ordered_json::object();
};

}  // namespace tidelo
