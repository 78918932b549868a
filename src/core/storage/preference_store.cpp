/*
 * Keeps typed preferences as rows of the prefs table, each with a key, a type number and a value.
 * Setters go through write, which stores the type beside the value; typed getters go through
 * expect, which reads the row and insists on the same type. The untyped readers skip that
 * comparison, and scanRange also avoids building an entry for each row. Statements come from the
 * database's cache by their SQL text, so two methods with the same text share one statement.
 */
#include "storage/preference_store.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tidelo {

namespace {

// A list is stored as one compact JSON text: the items a and b become ["a","b"], and an empty list
// becomes [].
QString encodeList(const QStringList& list) {
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

// Text that does not parse as a JSON array gives an empty list, and an item that is not a string
// gives an empty string.
QStringList decodeList(const QString& text) {
    QStringList out;
    const QJsonArray array = QJsonDocument::fromJson(text.toUtf8()).array();
    out.reserve(array.size());
    for (const auto& v : array) out << v.toString();
    return out;
}

}  // namespace

QString PreferenceStore::typeLabel(Type type) {
    switch (type) {
        case Type::Text: return QStringLiteral("文本");
        case Type::Integer: return QStringLiteral("整数");
        case Type::Real: return QStringLiteral("小数");
        case Type::Boolean: return QStringLiteral("开关值");
        case Type::TextList: return QStringLiteral("文本列表");
    }
    return QStringLiteral("未知类型");
}

// Expects the statement to stand on a row with key, type and value in columns 0 to 2. The type
// column alone decides how the value is read.
PreferenceStore::Entry PreferenceStore::decode(const Statement& stmt, const QString& key) {
    const auto type = static_cast<Type>(stmt.integer(1));
    switch (type) {
        case Type::Text: return Entry{key, type, stmt.text(2)};
        case Type::Integer: return Entry{key, type, stmt.integer(2)};
        case Type::Real: return Entry{key, type, stmt.real(2)};
        case Type::Boolean: return Entry{key, type, stmt.integer(2) != 0};
        case Type::TextList: return Entry{key, type, decodeList(stmt.text(2))};
    }
    // Reached when the stored type number matches none of the cases above.
    throw StoreError(QStringLiteral("设置项 %1 的类型无法识别").arg(key));
}

std::optional<PreferenceStore::Entry> PreferenceStore::read(const QString& key) const {
    auto stmt = db_.prepare("SELECT key, type, value FROM prefs WHERE key = ?1");
    stmt.bind(1, key);
    if (!stmt.next()) return std::nullopt;
    return decode(stmt, key);
}

// Both ends are included and need not exist as keys: from "a" to "c" returns "b" and "c" but not
// "ca", which sorts after "c". A from that sorts after to gives an empty result.
std::vector<PreferenceStore::Entry> PreferenceStore::range(const QString& from, const QString& to) const {
    std::vector<Entry> out;
    auto stmt = db_.prepare("SELECT key, type, value FROM prefs WHERE key >= ?1 AND key <= ?2 ORDER BY key");
    stmt.bind(1, from).bind(2, to);
    while (stmt.next()) out.push_back(decode(stmt, stmt.text(0)));
    return out;
}

void PreferenceStore::scanRange(
    const QString& from, const QString& to,
    const std::function<void(QByteArrayView key, Type type, qint64 value)>& visit) const {
    // The SQL is the same as in range, so both use one cached statement. The visitor must
    // therefore not call range or scanRange on the same database while this loop is stepping.
    auto stmt = db_.prepare("SELECT key, type, value FROM prefs WHERE key >= ?1 AND key <= ?2 ORDER BY key");
    stmt.bind(1, from).bind(2, to);
    while (stmt.next()) {
        const auto type = static_cast<Type>(stmt.integer(1));
        const bool integral = type == Type::Integer || type == Type::Boolean;
        // The key is a view into the current row, so a visitor that keeps it must copy it. Text,
        // real and list entries are passed with 0 as their value, and a type number is handed on
        // without being checked.
        visit(stmt.utf8(0), type, integral ? stmt.integer(2) : 0);
    }
}

// An invalid QVariant means the key is absent, which the getters turn into nullopt; a stored empty
// text is still valid and comes back as a value. Types are not converted: getDouble on a key
// written by setInt throws.
QVariant PreferenceStore::expect(const QString& key, Type type) const {
    const auto raw = read(key);
    if (!raw) return {};
    if (raw->type != type)
        throw StoreError(QStringLiteral("已保存的设置“%1”应为%2，实际是%3").arg(key, typeLabel(type), typeLabel(raw->type)));
    return raw->value;
}

std::optional<QString> PreferenceStore::getString(const QString& key) const {
    const QVariant v = expect(key, Type::Text);
    return v.isValid() ? std::optional(v.toString()) : std::nullopt;
}

std::optional<qint64> PreferenceStore::getInt(const QString& key) const {
    const QVariant v = expect(key, Type::Integer);
    return v.isValid() ? std::optional(v.toLongLong()) : std::nullopt;
}

std::optional<double> PreferenceStore::getDouble(const QString& key) const {
    const QVariant v = expect(key, Type::Real);
    return v.isValid() ? std::optional(v.toDouble()) : std::nullopt;
}

std::optional<bool> PreferenceStore::getBool(const QString& key) const {
    const QVariant v = expect(key, Type::Boolean);
    return v.isValid() ? std::optional(v.toBool()) : std::nullopt;
}

std::optional<QStringList> PreferenceStore::getStringList(const QString& key) const {
    const QVariant v = expect(key, Type::TextList);
    return v.isValid() ? std::optional(v.toStringList()) : std::nullopt;
}

// Accepts whichever type is stored, for callers that do not know it beforehand.
QVariant PreferenceStore::value(const QString& key) const {
    const auto raw = read(key);
    return raw ? raw->value : QVariant();
}

// Looks only for the row, so it is also true for an entry whose type decode would refuse.
bool PreferenceStore::contains(const QString& key) const {
    auto stmt = db_.prepare("SELECT 1 FROM prefs WHERE key = ?1");
    stmt.bind(1, key);
    return stmt.next();
}

QStringList PreferenceStore::keys() const {
    QStringList out;
    auto stmt = db_.prepare("SELECT key FROM prefs ORDER BY key");
    while (stmt.next()) out << stmt.text(0);
    return out;
}

void PreferenceStore::write(const QString& key, Type type, const QVariant& value) {
    // Replaces the whole row, so setting an existing key through another setter changes its type
    // too, and getters for the old type then throw.
    auto stmt = db_.prepare("INSERT OR REPLACE INTO prefs (key, type, value) VALUES (?1, ?2, ?3)");
    stmt.bind(1, key).bind(2, static_cast<qint64>(type));
    switch (type) {
        case Type::Text: stmt.bind(3, value.toString()); break;
        case Type::Integer: stmt.bind(3, value.toLongLong()); break;
        case Type::Real: stmt.bind(3, value.toDouble()); break;
        // Stored as 1 or 0; decode reads back any non-zero number as true.
        case Type::Boolean: stmt.bind(3, qint64(value.toBool() ? 1 : 0)); break;
        case Type::TextList: stmt.bind(3, encodeList(value.toStringList())); break;
    }
    stmt.run();
}

void PreferenceStore::setString(const QString& key, const QString& value) { write(key, Type::Text, value); }
void PreferenceStore::setInt(const QString& key, qint64 value) { write(key, Type::Integer, value); }
void PreferenceStore::setDouble(const QString& key, double value) { write(key, Type::Real, value); }
void PreferenceStore::setBool(const QString& key, bool value) { write(key, Type::Boolean, value); }
void PreferenceStore::setStringList(const QString& key, const QStringList& value) {
    write(key, Type::TextList, value);
}

// Removing an absent key deletes no row and is not an error.
void PreferenceStore::remove(const QString& key) {
    auto stmt = db_.prepare("DELETE FROM prefs WHERE key = ?1");
    stmt.bind(1, key).run();
}

// Empties the prefs table only; the record boxes in the same file stay.
void PreferenceStore::clear() { db_.prepare("DELETE FROM prefs").run(); }

}  // namespace tidelo
