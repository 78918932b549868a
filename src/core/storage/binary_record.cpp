/*
 * Turns numbered fields into bytes and back. The writer appends each field as its method is
 * called, and bytes() gives out the result once the fields written match the declared count. The
 * reader decodes the whole input in its constructor into a hash keyed by field number, so its
 * accessors only look up a value and check its type. Wrong use of the writer is a
 * std::logic_error, while unreadable stored data is a StoreError.
 */
#include "storage/binary_record.h"

#include <QStringDecoder>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "storage/database.h"

namespace tidelo {

namespace {

// These numbers are written into the records, so changing one makes existing data unreadable.
enum Tag : quint8 { kNull = 0x00, kInteger = 0x01, kReal = 0x02, kText = 0x03 };

// Lowest byte first, by shifting rather than copying memory, so the result does not depend on the
// host's byte order: 300 in 4 bytes gives 2C 01 00 00.
void appendLittleEndian(QByteArray& out, quint64 value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.append(char((value >> (8 * i)) & 0xFF));
}

}  // namespace

// ---- writing ------------------------------------------------------------------------------------

BinaryRecordWriter::BinaryRecordWriter(int fieldCount) : expected_(fieldCount) {
    if (fieldCount < 0 || fieldCount > 255) throw std::logic_error("field count must fit one byte");
    out_.append(char(quint8(fieldCount)));
}

// Starts a field. Every value method goes through here before it appends its tag, which makes this
// the one place that counts fields for bytes(). A number used twice counts twice.
BinaryRecordWriter& BinaryRecordWriter::number(int field) {
    if (field < 0 || field > 255) throw std::logic_error("field number must fit one byte");
    out_.append(char(quint8(field)));
    ++written_;
    return *this;
}

BinaryRecordWriter& BinaryRecordWriter::text(int field, const QString& value) {
    const QByteArray utf8 = value.toUtf8();
    number(field);
    out_.append(char(kText));
    // The length counts UTF-8 bytes, not characters: "é" is one character but is written with
    // length 2.
    appendLittleEndian(out_, quint64(utf8.size()), 4);
    out_.append(utf8);
    return *this;
}

BinaryRecordWriter& BinaryRecordWriter::integer(int field, qint64 value) {
    number(field);
    out_.append(char(kInteger));
    // The conversion to unsigned keeps the two's complement bits, so -1 becomes eight FF bytes.
    appendLittleEndian(out_, quint64(value), 8);
    return *this;
}

BinaryRecordWriter& BinaryRecordWriter::real(int field, double value) {
    number(field);
    out_.append(char(kReal));
    appendLittleEndian(out_, std::bit_cast<quint64>(value), 8);
    return *this;
}

BinaryRecordWriter& BinaryRecordWriter::null(int field) {
    number(field);
    out_.append(char(kNull));
    return *this;
}

BinaryRecordWriter& BinaryRecordWriter::optionalText(int field, const std::optional<QString>& value) {
    return value ? text(field, *value) : null(field);
}

BinaryRecordWriter& BinaryRecordWriter::optionalReal(int field, const std::optional<double>& value) {
    return value ? real(field, *value) : null(field);
}

QByteArray BinaryRecordWriter::bytes() const {
    if (written_ != expected_) throw std::logic_error("record written with another number of fields than declared");
    return out_;
}

// ---- reading ------------------------------------------------------------------------------------

BinaryRecordReader::BinaryRecordReader(const QByteArray& data, const char* typeName) : typeName_(typeName) {
    qsizetype pos = 0;
    // Called before bytes are taken. Comparing n with what is left, instead of adding it to pos,
    // cannot overflow, since pos never passes the end.
    const auto need = [&](qsizetype n) {
        if (data.size() - pos < n) fail(QStringLiteral("数据不完整"));
    };
    const auto readLittleEndian = [&](int bytes) {
        need(bytes);
        quint64 value = 0;
        // quint8 comes first because char may be signed: 0x80 would otherwise extend to set all
        // higher bits. The widening to quint64 must precede the shift, which reaches 56 bits.
        for (int i = 0; i < bytes; ++i) value |= quint64(quint8(data[pos + i])) << (8 * i);
        pos += bytes;
        return value;
    };

    const int count = int(readLittleEndian(1));
    for (int i = 0; i < count; ++i) {
        const int field = int(readLittleEndian(1));
        const quint8 tag = quint8(readLittleEndian(1));
        switch (tag) {
            case kNull:
                values_.insert(field, std::monostate{});
                break;
            case kInteger:
                values_.insert(field, qint64(readLittleEndian(8)));
                break;
            case kReal:
                values_.insert(field, std::bit_cast<double>(readLittleEndian(8)));
                break;
            case kText: {
                const auto length = qsizetype(readLittleEndian(4));
                need(length);
                // Stateless makes a character cut off at the end of the field an error instead of
                // being held back for a next call.
                QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                // The target has to be a QString: decode() returns a lazy object, and only its
                // conversion does the work that hasError() reports on.
                QString text = decoder.decode(QByteArrayView(data).sliced(pos, length));
                if (decoder.hasError()) fail(QStringLiteral("字段 %1 不是有效的 UTF-8 文本").arg(field));
                values_.insert(field, std::move(text));
                pos += length;
                break;
            }
            default:
                fail(QStringLiteral("字段 %1 的值类型未知（%2）").arg(field).arg(tag));
        }
    }
    if (pos != data.size()) fail(QStringLiteral("最后一个字段之后还有多余数据"));
}

void BinaryRecordReader::fail(const QString& what) const {
    throw StoreError(QStringLiteral("无法读取 %1 记录：%2").arg(QLatin1String(typeName_), what));
}

// The reference points into values_, which is filled by the constructor and not changed
// afterwards. `expected` only words the error message.
const BinaryRecordReader::Value& BinaryRecordReader::at(int field, const char* expected) const {
    const auto it = values_.constFind(field);
    if (it == values_.constEnd())
        fail(QStringLiteral("缺少字段 %1（应为%2）").arg(field).arg(QString::fromUtf8(expected)));
    return *it;
}

// A stored null is an error here; optionalText() accepts it.
QString BinaryRecordReader::text(int field) const {
    const Value& v = at(field, "文本");
    if (const auto* s = std::get_if<QString>(&v)) return *s;
    fail(QStringLiteral("字段 %1 应为文本").arg(field));
}

qint64 BinaryRecordReader::integer(int field) const {
    const Value& v = at(field, "整数");
    if (const auto* i = std::get_if<qint64>(&v)) return *i;
    fail(QStringLiteral("字段 %1 应为整数").arg(field));
}

std::optional<QString> BinaryRecordReader::optionalText(int field) const {
    const Value& v = at(field, "文本或空值");
    if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
    if (const auto* s = std::get_if<QString>(&v)) return *s;
    fail(QStringLiteral("字段 %1 应为文本或空值").arg(field));
}

// Types are not converted: a field stored as an integer throws, even if its value would fit a
// double.
std::optional<double> BinaryRecordReader::optionalReal(int field) const {
    const Value& v = at(field, "实数或空值");
    if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
    if (const auto* d = std::get_if<double>(&v)) return *d;
    fail(QStringLiteral("字段 %1 应为实数或空值").arg(field));
}

}  // namespace tidelo
