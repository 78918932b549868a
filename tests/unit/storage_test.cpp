/*
 * Exercises the SQLite-backed storage layer: typed preferences, boxes of encoded records, the
 * opening of unsuitable files, and credentials. PreferenceStore and ObjectStore both work on a
 * Database passed to them, so it is declared first and outlives them. Where persistence matters, a
 * test writes inside a block, lets the block close the connection, and reads through a new one on
 * the same path. Object boxes follow an order: register the type's adapter, open the box, then
 * read it. Other tests take a ready-made core from TempCore.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "storage/boxes.h"
#include "storage/database.h"
#include "storage/object_store.h"
#include "storage/preference_store.h"
#include "storage/secure_store.h"
#include "support/coro.h"
#include "support/temp_core.h"

using namespace tidelo;

namespace {

// A minimal record type: an id, encode and a static decode. Its stored form is the bare UTF-8
// text, with nothing in it that tells one type from another.
struct Note {
    static constexpr int kTypeId = 7;
    QString text;
    QByteArray encode() const { return text.toUtf8(); }
    static Note decode(const QByteArray& b) { return Note{QString::fromUtf8(b)}; }
};

// Has the same bytes as Note and differs only in its id. Decoding a Note as this would succeed, so
// a refusal can come only from comparing type ids.
struct OtherNote : Note {
    static constexpr int kTypeId = 8;
    static OtherNote decode(const QByteArray& b) { return OtherNote{{QString::fromUtf8(b)}}; }
};

}  // namespace

TEST(PreferenceStore, KeepsEachValueTypeAcrossReopen) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.db"));
    {
        // These live in a block so that the connection is closed before the file is opened again
        // below.
        Database db(path);
        PreferenceStore prefs(db);
        prefs.setString(QStringLiteral("s"), QStringLiteral("润汀记"));
        prefs.setInt(QStringLiteral("i"), 42);
        prefs.setDouble(QStringLiteral("d"), 65.0);
        prefs.setBool(QStringLiteral("b"), false);
        prefs.setStringList(QStringLiteral("l"), {QStringLiteral("a"), QStringLiteral("乙")});
    }
    Database db(path);
    PreferenceStore prefs(db);
    EXPECT_EQ(prefs.getString(QStringLiteral("s")), QStringLiteral("润汀记"));
    EXPECT_EQ(prefs.getInt(QStringLiteral("i")), 42);
    // 65.0 has no fraction, so a store that did not keep the type beside the value could give it
    // back as an integer.
    EXPECT_EQ(prefs.value(QStringLiteral("d")).typeId(), QMetaType::Double);
    EXPECT_EQ(prefs.getBool(QStringLiteral("b")), false);
    EXPECT_EQ(prefs.getStringList(QStringLiteral("l")), (QStringList{QStringLiteral("a"), QStringLiteral("乙")}));
    // Keys come back sorted, not in the order s, i, d, b, l in which they were set.
    EXPECT_EQ(prefs.keys(), (QStringList{"b", "d", "i", "l", "s"}));
    EXPECT_FALSE(prefs.getString(QStringLiteral("missing")).has_value());
    // A value read as another type fails rather than being converted.
    EXPECT_THROW(prefs.getString(QStringLiteral("i")), StoreError);
    // Even a whole double such as 65.0 is not narrowed to an int.
    EXPECT_THROW(prefs.getInt(QStringLiteral("d")), StoreError);
    prefs.remove(QStringLiteral("s"));
    EXPECT_FALSE(prefs.contains(QStringLiteral("s")));
    prefs.clear();
    EXPECT_TRUE(prefs.keys().isEmpty());
}

TEST(PreferenceStore, BatchIsAllOrNothing) {
    test::TempCore t;
    auto& prefs = t.core->prefs();
    prefs.setInt(QStringLiteral("today_ml"), 100);
    // The exception leaves the callback after two writes. batch must undo both and pass the
    // exception on: today_ml returns from 400 to 100, and today_date, new in the batch,
    // disappears.
    EXPECT_THROW(prefs.batch([&] {
        prefs.setInt(QStringLiteral("today_ml"), 400);
        prefs.setString(QStringLiteral("today_date"), QStringLiteral("2026-03-05"));
        throw StoreError(QStringLiteral("disk full"));
    }),
                 StoreError);
    EXPECT_EQ(prefs.getInt(QStringLiteral("today_ml")), 100);
    EXPECT_FALSE(prefs.contains(QStringLiteral("today_date")));
}

TEST(ObjectStore, BoxesKeepKeyOrderAndRefuseAnotherTypeId) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.db"));
    {
        Database db(path);
        ObjectStore store(db);
        store.registerAdapter(Note::kTypeId, QStringLiteral("Note"));
        Box<Note> box(store, QStringLiteral("notes"));
        box.open();
        // Put in as b, a, c, so the order read back later shows sorting by key and not by
        // insertion.
        box.put(QStringLiteral("b"), Note{QStringLiteral("second")});
        box.put(QStringLiteral("a"), Note{QStringLiteral("first")});
        box.put(QStringLiteral("c"), Note{QStringLiteral("gone")});
        box.remove(QStringLiteral("c"));
        // An id can be registered once per store; a different name does not make it acceptable.
        EXPECT_THROW(store.registerAdapter(Note::kTypeId, QStringLiteral("Again")), StoreError);
    }
    Database db(path);
    ObjectStore store(db);
    store.registerAdapter(Note::kTypeId, QStringLiteral("Note"));
    // OtherNote is registered too, so the failure to open below is not due to an unknown type.
    store.registerAdapter(OtherNote::kTypeId, QStringLiteral("OtherNote"));
    Box<Note> box(store, QStringLiteral("notes"));
    // Reading before the box is opened fails.
    EXPECT_THROW(box.values(), StoreError);
    // The box on disk was written with type id 7 and this one asks for 8, so open() refuses it.
    Box<OtherNote> wrong(store, QStringLiteral("notes"));
    EXPECT_THROW(wrong.open(), StoreError);
    // The refused attempt has not spoiled the box; the right type still opens it.
    box.open();
    const auto values = box.values();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].text, QStringLiteral("first"));
    EXPECT_EQ(values[1].text, QStringLiteral("second"));
    box.clear();
    EXPECT_EQ(box.size(), 0);
}

// Opening must decide from what it reads and write nothing before refusing, so both halves compare
// the file's bytes afterwards.
TEST(Database, RefusesNewerOrForeignFilesWithoutTouchingThem) {
    QTemporaryDir dir;
    const QString newer = dir.filePath(QStringLiteral("newer.db"));
    {
        Database db(newer);
        // Marks an otherwise normal store with a higher schema version than the program knows;
        // leaving the block closes it.
        db.exec("PRAGMA user_version=99");
    }
    // Read after the connection is closed, so the bytes are the finished file.
    const QByteArray before = [&] {
        QFile f(newer);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    try {
        Database db(newer);
        FAIL() << "a newer database was opened";
    } catch (const StoreError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("更新版本"))) << e.what();
    }
    QFile f(newer);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);

    const QString garbage = dir.filePath(QStringLiteral("garbage.db"));
    QFile g(garbage);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    // These bytes lack the header that a SQLite file begins with.
    g.write(QByteArray(4096, 'x'));
    g.close();
    // The braces matter: Database(garbage) as a statement would declare a variable named garbage
    // and open nothing.
    EXPECT_THROW(Database{garbage}, StoreError);
    QFile g2(garbage);
    ASSERT_TRUE(g2.open(QIODevice::ReadOnly));
    EXPECT_EQ(g2.readAll(), QByteArray(4096, 'x'));
}

TEST(AppCore, SetsUpTheFourRecordBoxes) {
    test::TempCore t;
    for (const auto& box : {BoxNames::MemoryFacts, BoxNames::SessionSummaries, BoxNames::CustomReminders,
                            BoxNames::TodayPlans})
        EXPECT_TRUE(t.core->objects().isBoxOpen(box)) << box.toStdString();
}

TEST(SecureStore, LegacyPreferenceValueIsReadWhenTheStoreHasNone) {
    test::TempCore t;
    t.core->prefs().setString(QStringLiteral("backend_access_token"), QStringLiteral("legacy-token"));
    // The secure store is still empty, so the value comes from the preferences.
    EXPECT_EQ(test::await(readCredential(*t.secure, t.core->prefs(), QStringLiteral("backend_access_token"))),
              QStringLiteral("legacy-token"));
    test::await(t.secure->write(QStringLiteral("backend_access_token"), QStringLiteral("fresh")));
    // The legacy value is still in the preferences; the secure store's value wins over it.
    EXPECT_EQ(test::await(readCredential(*t.secure, t.core->prefs(), QStringLiteral("backend_access_token"))),
              QStringLiteral("fresh"));
    // With the key in neither place the answer is empty, not an error.
    EXPECT_FALSE(test::await(readCredential(*t.secure, t.core->prefs(), QStringLiteral("none"))).has_value());
}
