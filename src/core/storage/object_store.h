#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "storage/database.h"

namespace tidelo {

// Named boxes of typed records. Each record type has an adapter registered under a fixed numeric
// type id; a box is bound to one type id when first opened and keeps it in the file, so a box
// written under one id can never be read back as another type.
class ObjectStore : public QObject {
    Q_OBJECT

public:
    explicit ObjectStore(Database& db);

    // Must happen before any box of that type is opened. Registering an id twice is an error.
    void registerAdapter(int typeId, const QString& typeName);
    bool isAdapterRegistered(int typeId) const { return adapters_.contains(typeId); }

    // Opens a box for the given type id (idempotent). Throws when the id has no adapter or the box
    // was created for another type id.
    void openBox(const QString& box, int typeId);
    bool isBoxOpen(const QString& box) const { return open_.contains(box); }

    void put(const QString& box, int typeId, const QString& key, const QByteArray& data);
    void remove(const QString& box, const QString& key);
    std::optional<QByteArray> get(const QString& box, int typeId, const QString& key) const;
    // All records of the box in key order.
    std::vector<std::pair<QString, QByteArray>> readAll(const QString& box, int typeId) const;
    int count(const QString& box) const;
    void clear(const QString& box);

    Database& database() const { return db_; }

private:
    void checkOpen(const QString& box, int typeId) const;

    Database& db_;
    QHash<int, QString> adapters_;
    QHash<QString, int> open_;
};

// Typed view of a box. T provides:
//   static constexpr int kTypeId;
//   QByteArray encode() const;              // the record's stored bytes
//   static T decode(const QByteArray&);     // throws StoreError on bytes it cannot read
template <typename T>
class Box {
public:
    Box(ObjectStore& store, QString name) : store_(store), name_(std::move(name)) {}

    const QString& name() const { return name_; }
    void open() { store_.openBox(name_, T::kTypeId); }
    void put(const QString& key, const T& value) { store_.put(name_, T::kTypeId, key, value.encode()); }
    void remove(const QString& key) { store_.remove(name_, key); }
    void clear() { store_.clear(name_); }
    int size() const { return store_.count(name_); }

    std::optional<T> get(const QString& key) const {
        const auto data = store_.get(name_, T::kTypeId, key);
        return data ? std::optional<T>(T::decode(*data)) : std::nullopt;
    }

    std::vector<std::pair<QString, T>> entries() const {
        std::vector<std::pair<QString, T>> out;
        for (auto& [key, data] : store_.readAll(name_, T::kTypeId)) out.emplace_back(key, T::decode(data));
        return out;
    }

    std::vector<T> values() const {
        std::vector<T> out;
        for (auto& [key, data] : store_.readAll(name_, T::kTypeId)) out.push_back(T::decode(data));
        return out;
    }

private:
    ObjectStore& store_;
    QString name_;
};

}  // namespace tidelo
