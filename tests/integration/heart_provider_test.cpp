/*
 * Runs HeartProvider, its contact list model and adding by friend code against a fake backend, and
 * checks memory, preferences, notifications and the requests sent. Contacts and care records are
 * kept as JSON under two preference keys. load() reads the contacts, replaces them with the
 * backend's list when signed in, and then reads the records; reloadFromStore() takes over what
 * another process has stored. Where a spy is attached after a first load(), it counts only the
 * changes that follow.
 */
#include "features/community/providers/heart_provider.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "features/community/services/friend_code_contact.h"
#include "features/community/utils/community_view_logic.h"
#include "services/backend_api_service.h"
#include "storage/preference_store.h"
#include "support/coro.h"
#include "support/fake_backend.h"
#include "support/temp_core.h"
#include "utils/backend_api_error_message.h"
#include "utils/errors.h"
#include "utils/log.h"
#include "support/text.h"

using namespace tidelo;
using tidelo::test::FakeBackend;
using Json = nlohmann::ordered_json;

namespace {


// One install on a fake backend, with its own HeartProvider.
struct Device {
    // The address must be in the preferences before init(), and the provider is created last, on
    // an API that is ready. The device starts signed out; tests that need the backend call
    // signIn() themselves.
    explicit Device(FakeBackend& backend) {
        prefs().setString(s("backend_base_url"), backend.baseUrl());
        test::await(core.core->backendApi().init());
        heart = std::make_unique<HeartProvider>(prefs(), api(), core.core->notifications(), *core.clock);
    }
    void signIn() { test::await(api().ensureAuthenticated()); }
    PreferenceStore& prefs() { return core.core->prefs(); }
    BackendApiService& api() { return core.core->backendApi(); }
    void load() { test::await(heart->load()); }
    // A key that was never stored reads as JSON null instead of throwing; stored text that is not
    // valid JSON does throw.
    Json stored(const char* key) {
        return Json::parse(prefs().getString(s(key)).value_or(s("null")).toStdString());
    }
    QStringList names() {
        QStringList out;
        for (const CareContact& c : heart->contacts()) out << c.name;
        return out;
    }

    // Declared before heart because the provider works on references into the core and so has to
    // be destroyed first.
    test::TempCore core;
    // Held by pointer so that a test can drop the provider in the middle of a load or build a
    // second one on the same preferences, as an app restart would.
    std::unique_ptr<HeartProvider> heart;
};

// The defaults are also what a contact gets when the backend lists it and no local fields exist,
// which is why expected contacts such as u9 can be written with id and name alone.
CareContact contact(const char* id, const char* name, const char* relationship = "friend",
                    const char* avatar = "😊", int goal = 2000, int today = 0) {
    return CareContact{s(id), s(name), s(relationship), s(avatar), goal, today};
}

// Uses the contacts' own toMap(), and Json keeps its keys in insertion order, so the result can be
// compared with the stored text character by character.
QString contactsJson(const QList<CareContact>& list) {
    Json array = Json::array();
    for (const CareContact& c : list) array.push_back(c.toMap());
    return QString::fromStdString(array.dump());
}

class HeartProviderTest : public ::testing::Test {
protected:
    // The backend's answer to the contact list, as given.
    void answerContacts(const char* body) {
        // A planted fault replaces the whole answer, so with status 200 it serves as a prepared
        // success.
        backend.fail("GET", s("/api/care/contacts"), {.status = 200, .body = body});
    }

    log::Capture logs;
    FakeBackend backend;
    // Needs the backend's address while it is being built, so it comes after backend.
    Device device{backend};
};

}  // namespace

TEST_F(HeartProviderTest, SignedInTheBackendListReplacesTheLocalOneKeepingLocalFields) {
    device.signIn();
    // One contact the backend won't list, one with a goal and an amount of its own, and one with
    // the relationship mom, which comes back as family.
    device.prefs().setString(
        s("care_contacts"),
        contactsJson({contact("local_only", "只在本机"), contact("u2", "旧名字", "family", "👩", 1800, 900),
                      contact("u3", "老李", "mom", "👴")}));
    // The elements cover where an id and a name may be found. An object without a usable id is
    // skipped without spoiling the rest, and a contactId wins over a nested id, so u9 is kept and
    // other is not.
    answerContacts(R"([
        {"contact": {"id": "u2", "nickname": "妈妈"}},
        {"nickname": "无编号"},
        {"contactId": null, "contact": {"nickname": "也无编号"}},
        {"contactId": "u9", "contact": {"id": "other"}},
        {"contactId": "u3", "nickname": "李叔", "contact": {"id": "u3", "nickname": "李"}},
        {"contactId": "u4", "contact": null}
    ])");
    QSignalSpy changed(device.heart.get(), &HeartProvider::changed);
    device.load();

    const QList<CareContact> expected = {
        contact("u2", "妈妈", "family", "👩", 1800, 900),  // nested id and nickname; local fields carried
        contact("u9", "水友"),                            // no nickname anywhere
        contact("u3", "李叔", "family", "👴"),             // the element's nickname wins
        contact("u4", "水友"),
    };
    EXPECT_EQ(device.heart->contacts(), expected);
    // The local list and the backend's list are handled in one load, yet listeners hear of it
    // once.
    EXPECT_EQ(changed.count(), 1);
    // Saved at once, in the backend's order; the local-only contact is gone.
    EXPECT_EQ(device.prefs().getString(s("care_contacts")), contactsJson(expected));
}

TEST_F(HeartProviderTest, OfflineOrAFailedOrMalformedFetchShowsTheStoredContacts) {
    const QList<CareContact> local = {contact("u1", "妈妈", "family"), contact("u2", "小王")};
    const QString stored = contactsJson(local);
    device.prefs().setString(s("care_contacts"), stored);

    // Not signed in: no request at all.
    device.load();
    EXPECT_EQ(device.heart->contacts(), local);
    // Checks the request log too, since a request that failed quietly would show the same
    // contacts.
    EXPECT_EQ(backend.count("GET", s("/api/care/contacts")), 0);

    device.signIn();
    struct Case {
        const char* name;
        FakeBackend::Fault fault;
    };
    // One bad element rejects the whole answer: the valid u1 next to the bare string is not taken
    // either. This differs from an object that merely lacks an id, which is skipped.
    const Case cases[] = {
        {"server error", {}},
        {"an object where a list belongs", {.status = 200, .body = R"({"contacts":[]})"}},
        {"an element that is no object", {.status = 200, .body = R"([{"contactId":"u1"}, "u2"])"}},
        {"a contact id of the wrong type", {.status = 200, .body = R"([{"contactId": 7}])"}},
        {"connection dropped", {.drop = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every attempt fails: the network layer repeats a GET whose connection was dropped.
        backend.clearFaults();
        FakeBackend::Fault fault = c.fault;
        fault.times = -1;
        backend.fail("GET", s("/api/care/contacts"), fault);
        // A capture for each case, so an error line logged by an earlier case can't satisfy the
        // check in a later one.
        log::Capture caseLogs;
        device.load();
        EXPECT_EQ(device.heart->contacts(), local);
        // The fallback must not write either: the stored text stays exactly as it was.
        EXPECT_EQ(device.prefs().getString(s("care_contacts")), stored);
        EXPECT_TRUE(caseLogs.contains(s("Error loading contacts from server: ")));
    }
}

TEST_F(HeartProviderTest, CorruptStoredJsonStopsTheLoadAtItsKey) {
    device.prefs().setString(s("care_contacts"), contactsJson({contact("u1", "妈妈")}));
    device.prefs().setString(
        s("care_records"),
        s(R"([{"id":"care_1_u1","fromLabel":"你","toLabel":"妈妈","message":"喝水","sentAt":"2026-03-04T10:00:00.000"}])"));
    device.load();
    ASSERT_EQ(device.heart->records().size(), 1);
    // Attached after the good load, so the counts of zero below cover both corrupt loads.
    QSignalSpy changed(device.heart.get(), &HeartProvider::changed);

    // Corrupt contacts: nothing is replaced, not even by a signed-in fetch.
    device.signIn();
    device.prefs().setString(s("care_contacts"), s("[{\"id\":"));
    device.load();
    EXPECT_EQ(device.names(), QStringList{s("妈妈")});
    EXPECT_EQ(device.heart->records().size(), 1);
    // The stored contacts are parsed before the backend is asked, so a parse error ends the load
    // with no request made.
    EXPECT_EQ(backend.count("GET", s("/api/care/contacts")), 0);
    EXPECT_TRUE(logs.contains(s("Error loading heart data: ")));
    EXPECT_EQ(changed.count(), 0);

    // Corrupt records: the contacts are already replaced, the records keep their value.
    device.prefs().setString(s("care_contacts"), contactsJson({contact("u5", "小赵")}));
    answerContacts(R"([{"contactId":"u6","nickname":"小钱"}])");
    // Valid JSON, but a record without its other fields counts as corrupt just as broken syntax
    // does.
    device.prefs().setString(s("care_records"), s(R"([{"id":"x"}])"));
    device.load();
    // The name comes from the backend, not from the stored u5: contacts are finished before the
    // records are read. The one record still in memory dates from the first load.
    EXPECT_EQ(device.names(), QStringList{s("小钱")});
    EXPECT_EQ(device.heart->records().size(), 1);
    // changed is announced only by a load that gets through both keys, so this one stays silent
    // although the contacts were replaced.
    EXPECT_EQ(changed.count(), 0);

    // A first start with corrupt contacts keeps both lists empty.
    Device fresh(backend);
    fresh.prefs().setString(s("care_contacts"), s("not json"));
    fresh.load();
    EXPECT_TRUE(fresh.heart->contacts().isEmpty());
    EXPECT_TRUE(fresh.heart->records().isEmpty());
}

// A contact or a nudge stored by another process shows after a reload; a reload that finds the
// same data (or data it cannot read) changes and announces nothing.
TEST_F(HeartProviderTest, ReloadTakesOverAnotherProcesssContactsOnlyWhenTheyDiffer) {
    device.load();
    QSignalSpy changed(device.heart.get(), &HeartProvider::changed);
    EXPECT_FALSE(device.heart->reloadFromStore());

    // A second provider on the same preferences plays the other process. The first one learns of
    // its contact only through reloadFromStore().
    HeartProvider elsewhere(device.prefs(), device.api(), device.core.core->notifications(), *device.core.clock);
    test::await(elsewhere.addContact(contact("u7", "妈妈", "family", "👩")));
    EXPECT_TRUE(device.heart->reloadFromStore());
    EXPECT_EQ(device.names(), QStringList{s("妈妈")});
    EXPECT_EQ(changed.count(), 1);

    device.prefs().setString(s("care_records"), s("{broken"));
    // Unreadable records make the reload return false, and the contacts stay as they were as well.
    EXPECT_FALSE(device.heart->reloadFromStore());
    EXPECT_EQ(device.names(), QStringList{s("妈妈")});
    EXPECT_EQ(changed.count(), 1);
}

// The community tab's cards live on across a change of another contact (a card's 3-second lock
// must not jump to its neighbour): a contact gone from the store removes its row, a contact's new
// amount changes its row, a new contact is inserted at the end.
TEST_F(HeartProviderTest, ContactModelFollowsTheListRowByRow) {
    device.prefs().setString(s("care_contacts"), contactsJson({contact("u1", "妈妈", "family", "👩"),
                                                               contact("u2", "小王"), contact("u3", "老李")}));
    device.load();
    // Taken once and kept through all the changes below, as a view would hold it.
    CareContactListModel& model = *device.heart->contactModel();
    // Turns each row into one line of id, label, status and ring colour, and checks in passing
    // that the contact map carries the same id as the row's id role.
    const auto rows = [&] {
        QStringList out;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex i = model.index(row);
            out << model.data(i, CareContactListModel::ContactIdRole).toString() + u' ' +
                       model.data(i, CareContactListModel::DisplayLabelRole).toString() + u' ' +
                       model.data(i, CareContactListModel::StatusRole).toString() + u' ' +
                       model.data(i, CareContactListModel::RingColorRole).toString();
            EXPECT_EQ(model.data(i, CareContactListModel::ContactRole).toMap().value(s("id")),
                      model.data(i, CareContactListModel::ContactIdRole));
        }
        return out;
    };
    ASSERT_EQ(model.count(), 3);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // A reset would make a view rebuild all its cards and lose their locks, so the test ends by
    // checking that none happened.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    device.prefs().setString(s("care_contacts"), contactsJson({contact("u2", "小王"), contact("u3", "老李")}));
    ASSERT_TRUE(device.heart->reloadFromStore());
    ASSERT_EQ(removed.count(), 1);
    // The signal's arguments are parent, first and last row; u1 stood at row 0.
    EXPECT_EQ(removed[0][1].toInt(), 0);
    device.prefs().setString(s("care_contacts"), contactsJson({contact("u2", "小王"),
                                                               contact("u3", "老李", "friend", "😊", 2000, 2000)}));
    ASSERT_TRUE(device.heart->reloadFromStore());
    ASSERT_EQ(changed.count(), 1);
    // With u1 gone, u3 has moved up from row 2 to row 1, and it alone changed its amount.
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
    test::await(device.heart->addContact(contact("u4", "小赵")));
    ASSERT_EQ(inserted.count(), 1);
    // Two rows are left, 0 and 1, so the new contact goes in at row 2.
    EXPECT_EQ(inserted[0][1].toInt(), 2);
    EXPECT_EQ(reset.count(), 0);
    // u3 has drunk 2000 of its goal of 2000, a share of 1, hence done and ringColor(1). The other
    // two stand at 0 of 2000, hence notStarted and ringColor(0).
    EXPECT_EQ(rows(), (QStringList{s("u2 小王（朋友） notStarted ") + community::ringColor(0),
                                   s("u3 老李（朋友） done ") + community::ringColor(1),
                                   s("u4 小赵（朋友） notStarted ") + community::ringColor(0)}));
}

TEST_F(HeartProviderTest, AddContactReplacesByIdInPlaceOrAppends) {
    device.prefs().setString(s("care_contacts"), contactsJson({contact("u1", "妈妈"), contact("u2", "小王"),
                                                               contact("u3", "老李")}));
    device.load();
    QSignalSpy changed(device.heart.get(), &HeartProvider::changed);
    // u2 sits in the middle, so replacing it in place can be told apart from removing it and
    // appending it again.
    test::await(device.heart->addContact(contact("u2", "王哥", "family", "👨")));
    test::await(device.heart->addContact(contact("u4", "小赵")));
    const QList<CareContact> expected = {contact("u1", "妈妈"), contact("u2", "王哥", "family", "👨"),
                                         contact("u3", "老李"), contact("u4", "小赵")};
    EXPECT_EQ(device.heart->contacts(), expected);
    EXPECT_EQ(device.prefs().getString(s("care_contacts")), contactsJson(expected));
    // One announcement for each addition, whether it replaced a contact or appended one.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(backend.requests().size(), 0);  // the backend is not called when adding
}

TEST_F(HeartProviderTest, SendCareStampsOneTimeNewestRecipientFirstAndNotifiesEach) {
    device.load();
    const QList<CareContact> three = {contact("a", "妈妈"), contact("b", "爸爸"), contact("c", "小王")};
    // Read before the sending and later compared for equality, which works because the test clock
    // stands still in between.
    const QDateTime now = device.core.clock->now();
    test::await(device.heart->sendCare(s("记得多喝水哦 💧"), three));

    const QList<CareRecord> records = device.heart->records();
    ASSERT_EQ(records.size(), 3);
    const QString ms = QString::number(now.toMSecsSinceEpoch());
    // An id is made of the sending time in milliseconds and the contact's id. All three share the
    // time, so the contact's id is what keeps them distinct. Each record goes to the front, which
    // turns a, b, c into c, b, a.
    EXPECT_EQ(records[0].id, s("care_") + ms + s("_c"));
    EXPECT_EQ(records[1].id, s("care_") + ms + s("_b"));
    EXPECT_EQ(records[2].id, s("care_") + ms + s("_a"));
    for (const CareRecord& r : records) {
        EXPECT_EQ(r.sentAt, now);
        EXPECT_EQ(r.fromLabel, s("你"));
        EXPECT_EQ(r.message, s("记得多喝水哦 💧"));
        EXPECT_FALSE(r.isReplied);
        EXPECT_FALSE(r.replyText.has_value());
    }
    EXPECT_EQ(records[0].toLabel, s("小王"));

    const auto& shown = device.core.notifications->shown();
    ASSERT_EQ(shown.size(), 3u);
    // Notifications follow the order of the recipients given, the reverse of the record list.
    EXPECT_EQ(shown[0].body, s("已向妈妈发送关怀：记得多喝水哦 💧"));
    EXPECT_EQ(shown[2].body, s("已向小王发送关怀：记得多喝水哦 💧"));
    const Json stored = device.stored("care_records");
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0]["toLabel"], "小王");
    // Times are stored with milliseconds and without a zone offset.
    EXPECT_EQ(stored[0]["sentAt"], now.toString(s("yyyy-MM-dd'T'HH:mm:ss.zzz")).toStdString());
    EXPECT_EQ(backend.requests().size(), 0);  // nothing is sent to the backend
}

TEST_F(HeartProviderTest, FailingNotificationsNeitherStopTheSendingNorTheSaving) {
    device.load();
    device.core.notifications->setFailing(true);
    QSignalSpy changed(device.heart.get(), &HeartProvider::changed);
    test::await(device.heart->sendCare(s("喝水"), {contact("a", "妈妈"), contact("b", "爸爸")}));
    EXPECT_EQ(device.heart->records().size(), 2);
    EXPECT_EQ(device.stored("care_records").size(), 2u);
    EXPECT_EQ(changed.count(), 1);
    // Adds one for each matching line. Two failures for two recipients show that the first does
    // not keep the second from being tried.
    int failures = 0;
    for (const QString& line : logs.lines())
        failures += line.startsWith(s("Failed to send care notification: "));
    EXPECT_EQ(failures, 2);
}

TEST_F(HeartProviderTest, RecordsOlderThanThirtyDaysGoAtTheNextSending) {
    const QDateTime now = device.core.clock->now();
    Json old = Json::array();
    // One record on each side of the thirty-day limit.
    for (int days : {29, 31}) {
        CareRecord r;
        r.id = CareRecord::makeId(now.addDays(-days).toMSecsSinceEpoch(), s("a"));
        r.fromLabel = s("你");
        r.toLabel = s("妈妈");
        r.message = QString::number(days);
        r.sentAt = now.addDays(-days);
        old.push_back(r.toMap());
    }
    // Exactly thirty days old is not yet earlier than the limit.
    CareRecord edge;
    edge.id = s("care_edge_a");
    edge.message = s("30");
    // Built from the provider's own constant, so the age equals the limit to the second. Since the
    // test clock does not move, this checks that the comparison is strict.
    edge.sentAt = now.addSecs(-HeartProvider::kRecordLifetimeSeconds);
    old.push_back(edge.toMap());
    device.prefs().setString(s("care_records"), QString::fromStdString(old.dump()));
    device.load();
    EXPECT_EQ(device.heart->records().size(), 3);  // loading prunes nothing

    test::await(device.heart->sendCare(s("新的"), {contact("a", "妈妈")}));
    QStringList messages;
    for (const CareRecord& r : device.heart->records()) messages << r.message;
    // Stored as 29, 31, 30: the 31-day record drops out, the others keep their order and the new
    // one goes in front.
    EXPECT_EQ(messages, (QStringList{s("新的"), s("29"), s("30")}));
    EXPECT_EQ(device.stored("care_records").size(), 3u);
}

TEST_F(HeartProviderTest, FriendCodeAddingResolvesTheNameAndRegistersFirst) {
    device.signIn();
    FakeBackend::User& wang = backend.addUser(s("  小王 "));
    FakeBackend::User& nameless = backend.addUser(QString());
    // Drops the requests made by signing in, so that index 0 below is the lookup and index 1 the
    // registration.
    backend.clearRequests();

    // Typed in lower case with blanks: looked up trimmed and upper-cased; no remark, their nickname.
    const CareContact first = test::await(addContactByFriendCode(
        device.api(), s("  ") + wang.friendCode.toLower() + s(" \t"), s("   "), s("family"), s("👩")));
    EXPECT_EQ(first, contact(wang.userId.toUtf8().constData(), "小王", "family", "👩"));
    EXPECT_EQ(backend.requests()[0].query.queryItemValue(s("code")), wang.friendCode);
    // The nickname is registered without the blanks around it in the user's profile.
    EXPECT_EQ(backend.requests()[1].json(),
              (Json{{"contactId", wang.userId.toStdString()}, {"nickname", "小王"}}));

    const CareContact second = test::await(
        addContactByFriendCode(device.api(), nameless.friendCode, QString(), s("friend"), s("😊")));
    // Neither a remark nor a nickname is there, so the general name steps in.
    EXPECT_EQ(second.name, s("水友"));
    // The same person again, now with a remark. The id stays, the trimmed remark wins over the
    // nickname, and the backend entry is renamed rather than doubled: three additions, two
    // contacts.
    const CareContact third =
        test::await(addContactByFriendCode(device.api(), wang.friendCode, s(" 王哥 "), s("friend"), s("😊")));
    EXPECT_EQ(third.id, first.id);
    EXPECT_EQ(third.name, s("王哥"));
    // Registered on the backend under the display name, once per person.
    const auto& registered = backend.userByDevice(*device.api().deviceId())->contacts;
    ASSERT_EQ(registered.size(), 2);
    EXPECT_EQ(registered[0].nickname, s("王哥"));

    // Failures: nothing registered, and the toast texts.
    backend.clearRequests();
    // Returns the text a user would see: a UserFacingError brings its own, and other exceptions
    // are put into words by backendApiErrorMessage.
    const auto failure = [&](const QString& code) {
        try {
            test::await(addContactByFriendCode(device.api(), code, QString(), s("friend"), s("😊")));
        } catch (const UserFacingError& e) {
            return e.message();
        } catch (const std::exception& e) {
            return backendApiErrorMessage(e);
        }
        return s("no failure");
    };
    EXPECT_EQ(failure(s("  ")), s("请输入好友短码"));
    // A blank code is refused before the network is touched.
    EXPECT_EQ(backend.requests().size(), 0);
    EXPECT_EQ(failure(s("ZZZZZZ")), s("该好友短码不存在，请核对后重试"));
    const QString own =
        QString::fromStdString(test::await(device.api().getFriendCode())["friendCode"].get<std::string>());
    // Passed in lower case, so recognising one's own code must not depend on how it is typed.
    EXPECT_EQ(failure(own.toLower()), s("不能添加自己"));
    // Covers all three failures so far: none got as far as registering a contact.
    EXPECT_EQ(backend.count("POST", s("/api/care/contacts")), 0);
    // Stopped last, because from here on each request ends in a connection error.
    backend.stop();
    EXPECT_EQ(failure(wang.friendCode), s("网络连接异常，请检查网络后重试"));
}

TEST_F(HeartProviderTest, TwoDevicesFindEachOtherByFriendCode) {
    Device a(backend);
    Device b(backend);
    a.signIn();
    b.signIn();
    a.load();
    b.load();

    // A shows its code; B adds A with it, as the add-contact form does, and stores the contact.
    const Json code = test::await(a.api().getFriendCode());
    const CareContact added = test::await(
        addContactByFriendCode(b.api(), QString::fromStdString(code["friendCode"].get<std::string>()),
                               s("阿A"), s("family"), s("🧡")));
    // addContactByFriendCode() registers with the backend and returns the contact; storing it on
    // the device is this separate step.
    test::await(b.heart->addContact(added));
    EXPECT_EQ(added.id, backend.userByDevice(*a.api().deviceId())->userId);

    // After a reload (reconciliation) B still lists A with its local choices; A's list is unchanged.
    b.heart =
        std::make_unique<HeartProvider>(b.prefs(), b.api(), b.core.core->notifications(), *b.core.clock);
    b.load();
    // The backend supplies the id and the name 阿A, while the relationship and the avatar survive
    // only because the load carries them over from the stored contact.
    EXPECT_EQ(b.heart->contacts(), QList<CareContact>{added});
    a.load();
    // Adding is one-sided: B's registration does not put B on A's list.
    EXPECT_TRUE(a.heart->contacts().isEmpty());

    // A renews its code: the old one no longer finds A.
    test::await(a.api().rotateFriendCode());
    try {
        // Still uses the code fetched before the renewal.
        test::await(b.api().lookupFriendCode(QString::fromStdString(code["friendCode"].get<std::string>())));
        // Without this line a lookup that succeeds would let the test pass, since the other check
        // sits in the catch block.
        ADD_FAILURE() << "the old code still resolves";
    } catch (const std::exception& e) {
        EXPECT_EQ(backendApiErrorMessage(e), s("该好友短码不存在，请核对后重试"));
    }
}

TEST_F(HeartProviderTest, ALoadWhoseProviderIsGoneMeanwhileTouchesNothing) {
    device.signIn();
    device.prefs().setString(s("care_contacts"), contactsJson({contact("u1", "妈妈")}));
    // The delay holds the answer back, so the provider can be destroyed while the load is still
    // waiting for it.
    backend.fail("GET", s("/api/care/contacts"), {.delay = std::chrono::milliseconds(200)});
    auto task = device.heart->load();
    device.heart.reset();
    // Runs the orphaned load to its end; without this the checks below could pass before it had a
    // chance to write anything.
    test::await(std::move(task));
    EXPECT_EQ(device.prefs().getString(s("care_contacts")), contactsJson({contact("u1", "妈妈")}));
    // Giving up because the provider is gone is not an error, so the load leaves no error line
    // either.
    EXPECT_FALSE(logs.contains(s("Error loading heart data")));
}
