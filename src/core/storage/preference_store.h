#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

#include "storage/database.h"

namespace tidelo {

// A typed key-value store. Every value keeps the type it was written with; reading it as another
// type throws StoreError, as a wrong-typed stored value must fail the caller rather than be guessed.
class PreferenceStore : public QObject {
    Q_OBJECT

public:
    enum class Type { Text = 0, Integer = 1, Real = 2, Boolean = 3, TextList = 4 };

    explicit PreferenceStore(Database& db) : db_(db) {}

    std::optional<QString> getString(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    struct Entry {
        QString key;
        Type type;
        QVariant value;
    };
    // Every entry whose key lies between from and to (both included), in key order: one query
    // where a walk over many neighbouring keys would read them one by one.
    std::vector<Entry> range(const QString& from, const QString& to) const;
    // The same walk for many small values (a year of day totals) without a QString or QVariant
    // per entry: `visit` gets each key as stored (UTF-8, valid during the call), its type and,
    // for an integer or a switch, its value (0 for the other types).
    void scanRange(const QString& from, const QString& to,
                   const std::function<void(QByteArrayView key, Type type, qint64 value)>& visit) const;
    // The type's name in the user's words ("整数"), for messages about a stored value.
    static QString typeLabel(Type type);

    // The stored value as QString, qint64, double, bool or QStringList; invalid when absent.
    QVariant value(const QString& key) const;
    bool contains(const QString& key) const;
    QStringList keys() const;  // sorted

    void setString(const QString& key, const QString& value);
    void setInt(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setBool(const QString& key, bool value);
    void setStringList(const QString& key, const QStringList& value);
    void remove(const QString& key);
    void clear();

    // Runs several writes as one: all of them land, or none (a crash or an exception in between).
    template <typename F>
    void batch(F&& body) {
        db_.transaction(std::forward<F>(body));
    }

    Database& database() const { return db_; }

private:
    static Entry decode(const Statement& stmt, const QString& key);
    std::optional<Entry> read(const QString& key) const;
    QVariant expect(const QString& key, Type type) const;
    void write(const QString& key, Type type, const QVariant& value);

    Database& db_;
};

}  // namespace tidelo
