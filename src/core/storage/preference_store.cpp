#include "storage/preference_store.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tidelo {

namespace {

const char* typeName(PreferenceStore::Type type) {
    switch (type) {
        case PreferenceStore::Type::Text: return "text";
        case PreferenceStore::Type::Integer: return "integer";
        case PreferenceStore::Type::Real: return "real";
        case PreferenceStore::Type::Boolean: return "boolean";
        case PreferenceStore::Type::TextList: return "text list";
    }
    return "unknown";
}

QString encodeList(const QStringList& list) {
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact));
}

QStringList decodeList(const QString& text) {
    QStringList out;
    const QJsonArray array = QJsonDocument::fromJson(text.toUtf8()).array();
    out.reserve(array.size());
    for (const auto& v : array) out << v.toString();
    return out;
}

}  // namespace

std::optional<PreferenceStore::Raw> PreferenceStore::read(const QString& key) const {
    auto stmt = db_.prepare("SELECT type, value FROM prefs WHERE key = ?1");
    stmt.bind(1, key);
    if (!stmt.next()) return std::nullopt;
    const auto type = static_cast<Type>(stmt.integer(0));
    switch (type) {
        case Type::Text: return Raw{type, stmt.text(1)};
        case Type::Integer: return Raw{type, stmt.integer(1)};
        case Type::Real: return Raw{type, stmt.real(1)};
        case Type::Boolean: return Raw{type, stmt.integer(1) != 0};
        case Type::TextList: return Raw{type, decodeList(stmt.text(1))};
    }
    throw StoreError(QStringLiteral("设置项 %1 的类型无法识别").arg(key));
}

QVariant PreferenceStore::expect(const QString& key, Type type) const {
    const auto raw = read(key);
    if (!raw) return {};
    if (raw->type != type) {
        throw StoreError(QStringLiteral("type '%1' is not a subtype of type '%2' (preference %3)")
                             .arg(QLatin1String(typeName(raw->type)), QLatin1String(typeName(type)), key));
    }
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

QVariant PreferenceStore::value(const QString& key) const {
    const auto raw = read(key);
    return raw ? raw->value : QVariant();
}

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
    auto stmt = db_.prepare("INSERT OR REPLACE INTO prefs (key, type, value) VALUES (?1, ?2, ?3)");
    stmt.bind(1, key).bind(2, static_cast<qint64>(type));
    switch (type) {
        case Type::Text: stmt.bind(3, value.toString()); break;
        case Type::Integer: stmt.bind(3, value.toLongLong()); break;
        case Type::Real: stmt.bind(3, value.toDouble()); break;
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

void PreferenceStore::remove(const QString& key) {
    auto stmt = db_.prepare("DELETE FROM prefs WHERE key = ?1");
    stmt.bind(1, key).run();
}

void PreferenceStore::clear() { db_.prepare("DELETE FROM prefs").run(); }

}  // namespace tidelo
