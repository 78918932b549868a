/*
 * Checks the community page at two levels. The pure view rules (ring colour, button text, pulse,
 * badge, recipients, week strip) are called directly with tables of inputs placed on either side
 * of each threshold. The controller is then driven on a temporary core through ControllerFixture:
 * contacts are added first, a send or load is started, and settle() must run before results are
 * read because that work finishes in background tasks. Results are read from both the emitted
 * signals and the heart provider's stored records.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "features/community/community_controller.h"
#include "features/community/providers/heart_provider.h"
#include "features/community/providers/plaza_provider.h"
#include "features/community/utils/community_view_logic.h"
#include "providers/user_provider.h"
#include "support/coro.h"
#include "support/temp_core.h"
#include "support/text.h"

using namespace tidelo;

namespace {


TEST(CommunityViewLogic, CardLooksFollowProgressAndTheLock) {
    struct Case {
        double progress;
        bool reminded;
        const char* ring;
        const char* button;
        bool pulse;
    };
    const Case cases[] = {
        {0.0, false, "#EF5350", "提醒喝水", true},
        {0.39, false, "#EF5350", "提醒喝水", true},
        {0.4, false, "#FFA726", "提醒喝水", true},
        {0.49, false, "#FFA726", "提醒喝水", true},
        {0.5, false, "#FFA726", "提醒喝水", false},
        {0.79, false, "#FFA726", "提醒喝水", false},
        {0.8, false, "#66BB6A", "发送爱心", false},
        {0.85, false, "#66BB6A", "发送爱心", false},
        {1.0, false, "#66BB6A", "发送爱心", false},
        {0.0, true, "#EF5350", "✓ 已提醒", false},
        {0.9, true, "#66BB6A", "✓ 已提醒", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "progress " << c.progress << " reminded " << c.reminded);
        EXPECT_EQ(community::ringColor(c.progress), s(c.ring));
        EXPECT_EQ(community::remindButtonText(c.reminded, c.progress), s(c.button));
        EXPECT_EQ(community::shouldPulse(c.reminded, c.progress), c.pulse);
    }
}

TEST(CommunityViewLogic, BadgeEmojiByRewardId) {
    // Ids match exactly, including case: "IRON_MAN" gets the fallback medal, as does an empty id.
    const std::pair<const char*, const char*> cases[] = {
        {"buddy_plan", "🤝"}, {"iron_man", "🏆"}, {"early_bird", "🌅"}, {"", "🎖️"}, {"IRON_MAN", "🎖️"}};
    for (const auto& [id, emoji] : cases) EXPECT_EQ(community::badgeEmoji(s(id)), s(emoji)) << id;
}

TEST(CommunityViewLogic, RecipientsKeepTheContactListOrder) {
    QList<CareContact> contacts;
    for (const char* id : {"a", "b", "c"}) {
        CareContact contact;
        contact.id = contact.name = s(id);
        contacts.append(contact);
    }
    // The ids are passed as c, gone, a and come back as a, c: the contact list sets the order and
    // an id without a contact is dropped silently.
    const auto picked = community::selectedRecipients(contacts, {s("c"), s("gone"), s("a")});
    ASSERT_EQ(picked.size(), 2);
    EXPECT_EQ(picked[0].id, s("a"));
    EXPECT_EQ(picked[1].id, s("c"));
    EXPECT_TRUE(community::selectedRecipients(contacts, {}).isEmpty());
}

QString describe(const QList<community::WeekDayCell>& cells) {
    // One token per day: day of month, then T (today), H (hit), F (future).
    QStringList out;
    // The + binds tighter than <<, so each cell adds one complete token to the list. Day 4, today
    // and at the goal, becomes "4TH".
    for (const auto& cell : cells)
        out << QString::number(cell.dayOfMonth) + (cell.today ? "T" : "") + (cell.hit ? "H" : "") +
                   (cell.future ? "F" : "");
    return out.join(' ');
}

TEST(CommunityViewLogic, WeekCalendar) {
    // The zone is spelled out so that day boundaries do not depend on the machine's own time zone.
    const QTimeZone zone("Asia/Shanghai");
    struct Case {
        const char* name;
        QDateTime now;
        // The key is a bare day number with no month, which is why weeks crossing a month boundary
        // need their own cases.
        QMap<int, int> hits;
        int todayMl;
        const char* expected;
    };
    const Case cases[] = {
        // Wednesday 2026-03-04 at the goal; Monday hit, Tuesday short; the stored map's entry
        // for today is ignored in favour of today's intake.
        {"wednesday", QDateTime(QDate(2026, 3, 4), QTime(15, 0), zone), {{2, 2000}, {3, 1999}, {4, 0}}, 2000,
         "2H 3 4TH 5F 6F 7F 8F"},
        // Sunday 2026-03-01: the week starts on 23 February, whose stored amounts (keyed by day
        // of month) belong to another month and never count.
        {"week starting in the previous month", QDateTime(QDate(2026, 3, 1), QTime(8, 0), zone),
         {{23, 3000}, {24, 3000}}, 500, "23 24 25 26 27 28 1T"},
        // Saturday 2026-01-31: Sunday is 1 February, not hit although day 1 of January was.
        {"week ending in the next month", QDateTime(QDate(2026, 1, 31), QTime(8, 0), zone),
         {{1, 2500}, {26, 2500}}, 0, "26H 27 28 29 30 31T 1F"},
        // Monday: nothing before it in the week; an empty day is never hit.
        {"monday", QDateTime(QDate(2026, 3, 9), QTime(0, 5), zone), {}, 0, "9T 10F 11F 12F 13F 14F 15F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The goal is 2000 ml and reaching it exactly counts: 2000 on Monday is a hit, 1999 on
        // Tuesday is not.
        const auto cells = community::weekCalendar(c.now, c.hits, c.todayMl, 2000);
        ASSERT_EQ(cells.size(), 7);
        EXPECT_EQ(cells[0].label, s("一"));
        EXPECT_EQ(cells[6].label, s("日"));
        EXPECT_EQ(describe(cells), s(c.expected));
    }
}

// The controller on a real (signed-out) core: the heart provider never reaches the backend.
struct ControllerFixture {
    ControllerFixture() {
        // The profile is loaded before the providers and the controller are built on this user.
        test::await(user().loadProfile());
        heart = std::make_unique<HeartProvider>(core.core->prefs(), core.core->backendApi(),
                                                core.core->notifications(), *core.clock);
        plaza = std::make_unique<PlazaProvider>(user(), core.core->prefs());
        controller = std::make_unique<CommunityController>(user(), *heart, *plaza);
    }
    UserProvider& user() { return core.core->user(); }
    void addContact(const char* id, const char* name, int todayMl) {
        CareContact contact;
        contact.id = s(id);
        contact.name = s(name);
        contact.mockTodayMl = todayMl;
        test::await(heart->addContact(contact));
    }
    // Waits for the core's background tasks. Calls such as load() and sendToSelected() return
    // before their work is done, so assertions on the outcome belong after this.
    void settle() { test::await(core.core->tasks().whenIdle()); }

    // Members are destroyed in reverse order: the controller goes first, then the providers it was
    // built from, and the core last. Keep this order when adding members.
    test::TempCore core;
    std::unique_ptr<HeartProvider> heart;
    std::unique_ptr<PlazaProvider> plaza;
    std::unique_ptr<CommunityController> controller;
};

TEST(CommunityController, LoadsBothListsBeforeReportingLoaded) {
    ControllerFixture f;
    EXPECT_FALSE(f.controller->loaded());
    f.controller->load();
    f.settle();
    EXPECT_TRUE(f.controller->loaded());
    // The built-in challenges, none joined yet, each with its badge.
    const QVariantList discover = f.controller->discoverChallenges();
    ASSERT_EQ(discover.size(), 3);
    EXPECT_FALSE(discover[0].toMap().value("badgeEmoji").toString().isEmpty());
    EXPECT_TRUE(f.controller->joinedChallenges().isEmpty());
}

TEST(CommunityController, GroupSendTrimsAndSendsToTheSelectionInListOrder) {
    ControllerFixture f;
    f.addContact("mom", "妈妈", 0);
    f.addContact("li", "小李", 1700);
    f.addContact("wang", "老王", 500);
    // The spy records only what is emitted after it is created, so it has to exist before the
    // send.
    QSignalSpy sent(f.controller.get(), &CommunityController::groupSent);

    // Refusals come back as short codes. Text that is blank after trimming gives "empty"; a
    // selection that matches no contact gives the same "noRecipients" as no selection at all.
    EXPECT_EQ(f.controller->sendToSelected(s("  \n "), {s("mom")}), s("empty"));
    EXPECT_EQ(f.controller->sendToSelected(s("喝水"), {}), s("noRecipients"));
    EXPECT_EQ(f.controller->sendToSelected(s("喝水"), {s("nobody")}), s("noRecipients"));
    // A refused send leaves no record, so the two records counted later come from the accepted
    // send alone.
    EXPECT_TRUE(f.heart->records().isEmpty());

    // An empty result means the send was accepted. The selection names 老王 first on purpose, to
    // show that the order of the ids does not decide the order of sending.
    EXPECT_EQ(f.controller->sendToSelected(s("  多喝水 "), {s("wang"), s("mom")}), QString());
    f.settle();
    EXPECT_FALSE(f.controller->sending());
    // One signal for the whole group, not one for each recipient.
    EXPECT_EQ(sent.size(), 1);
    const auto records = f.heart->records();
    ASSERT_EQ(records.size(), 2);
    QStringList to;
    for (const CareRecord& r : records) {
        EXPECT_EQ(r.message, s("多喝水"));
        to << r.toLabel;
    }
    // Stored newest first, so the list order (妈妈 before 老王) comes back reversed.
    EXPECT_EQ(to, (QStringList{s("老王"), s("妈妈")}));
}

TEST(CommunityController, CardNudgeSendsTheFixedTextToThatContactOnly) {
    ControllerFixture f;
    f.addContact("mom", "妈妈", 0);
    f.addContact("li", "小李", 1700);
    QSignalSpy sent(f.controller.get(), &CommunityController::careSent);
    f.controller->remindContact(s("li"));
    f.settle();
    ASSERT_EQ(sent.size(), 1);
    // The signal identifies the contact by id, while the record below holds the display name.
    EXPECT_EQ(sent[0][0].toString(), s("li"));
    const auto records = f.heart->records();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].toLabel, s("小李"));
    EXPECT_EQ(records[0].message, s("提醒你喝水 💧"));
    // The contact list carries the ring colour for each contact's progress.
    const QVariantList contacts = f.controller->contacts();
    // 妈妈 has drunk nothing and falls in the lowest band; 1700 ml puts 小李 in the band that starts
    // at 0.8.
    EXPECT_EQ(contacts[0].toMap().value("ringColor").toString(), s("#EF5350"));
    EXPECT_EQ(contacts[1].toMap().value("ringColor").toString(), s("#66BB6A"));
}

}  // namespace
