/*
 * Keeps records as uninterpreted bytes in named boxes of the SQLite database. A type id has to be
 * registered and its box opened before records can be used, and the record methods call
 * checkOpen() first to enforce this. open_ knows the boxes opened through this object, while the
 * boxes table keeps each box's type between runs.
 */
#include "storage/object_store.h"

#include <optional>

namespace tidelo {

ObjectStore::ObjectStore(Database& db) : db_(db) {}

void ObjectStore::registerAdapter(int typeId, const QString& typeName) {
    if (adapters_.contains(typeId)) {
        throw StoreError(QStringLiteral("记录类型 %1 已注册为 %2").arg(typeId).arg(adapters_.value(typeId)));
    }
    adapters_.insert(typeId, typeName);
}

void ObjectStore::openBox(const QString& box, int typeId) {
    if (!adapters_.contains(typeId)) {
        throw StoreError(QStringLiteral("无法打开 %1：记录类型 %2 尚未注册").arg(box).arg(typeId));
    }
    // Opening a box again with the same type does nothing and does not reach the database.
    if (const auto it = open_.constFind(box); it != open_.constEnd()) {
        if (*it != typeId) throw StoreError(QStringLiteral("数据盒 %1 已按类型 %2 打开").arg(box).arg(*it));
        return;
    }
    // The lookup may run twice on one cached statement. Leaving the lambda destroys `find`, which
    // resets it, so the second run can bind again.
    const auto storedType = [&]() -> std::optional<int> {
        auto find = db_.prepare("SELECT type_id FROM boxes WHERE name = ?1");
        find.bind(1, box);
        if (!find.next()) return std::nullopt;
        return int(find.integer(0));
    };
    std::optional<int> stored = storedType();
    if (!stored) {
        // Several processes may open a new folder at once: whichever records the box first wins,
        // the others find its row (a plain INSERT failed them on the name's uniqueness).
        db_.prepare("INSERT OR IGNORE INTO boxes (name, type_id) VALUES (?1, ?2)").bind(1, box).bind(2, typeId).run();
        stored = storedType();
    }
    // An empty optional is unequal to any id, so a row still absent after the insert fails here
    // too, shown as type -1.
    if (stored != typeId) {
        throw StoreError(QStringLiteral("数据盒 %1 以类型 %2 写入，不能按类型 %3 读取")
                             .arg(box)
                             .arg(stored.value_or(-1))
                             .arg(typeId));
    }
    // Reached only when the types agree, so a failed open leaves the box closed.
    open_.insert(box, typeId);
}

// A negative typeId skips the type comparison; remove(), count() and clear() pass -1 because they
// have no type to compare.
void ObjectStore::checkOpen(const QString& box, int typeId) const {
    const auto it = open_.constFind(box);
    if (it == open_.constEnd()) throw StoreError(QStringLiteral("数据盒 %1 尚未打开").arg(box));
    if (typeId >= 0 && *it != typeId) {
        throw StoreError(QStringLiteral("数据盒 %1 的记录类型是 %2，不是 %3").arg(box).arg(*it).arg(typeId));
    }
}

void ObjectStore::put(const QString& box, int typeId, const QString& key, const QByteArray& data) {
    checkOpen(box, typeId);
    db_.prepare("INSERT OR REPLACE INTO records (box, key, type_id, data) VALUES (?1, ?2, ?3, ?4)")
        .bind(1, box)
        .bind(2, key)
        .bind(3, typeId)
        .bind(4, data)
        .run();
}

void ObjectStore::remove(const QString& box, const QString& key) {
    checkOpen(box, -1);
    db_.prepare("DELETE FROM records WHERE box = ?1 AND key = ?2").bind(1, box).bind(2, key).run();
}

// An absent key gives nullopt, while a closed box or a row with another type id throws.
std::optional<QByteArray> ObjectStore::get(const QString& box, int typeId, const QString& key) const {
    checkOpen(box, typeId);
    auto stmt = db_.prepare("SELECT type_id, data FROM records WHERE box = ?1 AND key = ?2");
    stmt.bind(1, box).bind(2, key);
    if (!stmt.next()) return std::nullopt;
    if (stmt.integer(0) != typeId) throw StoreError(QStringLiteral("记录 %1/%2 的类型不符").arg(box, key));
    return stmt.blob(1);
}

// Keys sort by their bytes, so "10" comes before "9". One row of another type throws, and nothing
// of the list is returned.
std::vector<std::pair<QString, QByteArray>> ObjectStore::readAll(const QString& box, int typeId) const {
    checkOpen(box, typeId);
    std::vector<std::pair<QString, QByteArray>> out;
    auto stmt = db_.prepare("SELECT key, type_id, data FROM records WHERE box = ?1 ORDER BY key");
    stmt.bind(1, box);
    while (stmt.next()) {
        if (stmt.integer(1) != typeId) throw StoreError(QStringLiteral("记录 %1/%2 的类型不符").arg(box, stmt.text(0)));
        out.emplace_back(stmt.text(0), stmt.blob(2));
    }
    return out;
}

int ObjectStore::count(const QString& box) const {
    checkOpen(box, -1);
    auto stmt = db_.prepare("SELECT COUNT(*) FROM records WHERE box = ?1");
    stmt.bind(1, box);
    // COUNT(*) yields one row even for an empty box, with the value 0.
    stmt.next();
    return int(stmt.integer(0));
}

// Removes the records but not the row in boxes, so the box stays open and keeps its type.
void ObjectStore::clear(const QString& box) {
    checkOpen(box, -1);
    db_.prepare("DELETE FROM records WHERE box = ?1").bind(1, box).run();
}

}  // namespace tidelo
