#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>
#include <variant>

namespace tidelo {

// Records whose stored form is a compact binary layout: the number of fields as one byte, then
// for each field its number as one byte followed by its value in the store's value encoding.
//
// Value encoding (all multi-byte numbers little-endian):
//   0x00  null
//   0x01  integer: 8 bytes, two's complement
//   0x02  real: 8 bytes, IEEE-754 binary64
//   0x03  text: 4-byte unsigned byte count, then that many bytes of UTF-8
class BinaryRecordWriter {
public:
    // Writes the field count; exactly that many fields must follow.
    explicit BinaryRecordWriter(int fieldCount);

    BinaryRecordWriter& text(int field, const QString& value);
    BinaryRecordWriter& integer(int field, qint64 value);
    BinaryRecordWriter& real(int field, double value);
    BinaryRecordWriter& null(int field);
    BinaryRecordWriter& optionalText(int field, const std::optional<QString>& value);
    BinaryRecordWriter& optionalReal(int field, const std::optional<double>& value);

    // Throws std::logic_error when the number of fields written differs from the count.
    QByteArray bytes() const;

private:
    BinaryRecordWriter& number(int field);

    QByteArray out_;
    int expected_;
    int written_ = 0;
};

// Reads every (field number, value) pair of a stored record up front. Truncated bytes, an unknown
// value tag, invalid UTF-8 or bytes after the last field make the constructor throw StoreError;
// a field that is missing or holds a value of another type makes its accessor throw StoreError.
// Both name the record type. When a number occurs twice, the later value counts.
class BinaryRecordReader {
public:
    using Value = std::variant<std::monostate, qint64, double, QString>;

    BinaryRecordReader(const QByteArray& data, const char* typeName);

    QString text(int field) const;
    qint64 integer(int field) const;
    // null gives nullopt.
    std::optional<QString> optionalText(int field) const;
    std::optional<double> optionalReal(int field) const;

    int fieldCount() const { return int(values_.size()); }

private:
    const Value& at(int field, const char* expected) const;
    [[noreturn]] void fail(const QString& what) const;

    QHash<int, Value> values_;
    const char* typeName_;
};

}  // namespace tidelo
