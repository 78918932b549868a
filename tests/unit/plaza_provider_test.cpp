/*
 * Checks how the community challenges are loaded, joined, moved along by the user's streak and
 * saved. PlazaFixture writes a drinking history into the preferences and reloads the user, so the
 * streak comes from the real calculation. PlazaProvider then works on that user and the same
 * preferences. load() and refresh() take progress from the streak, and the stored JSON is compared
 * with the list in memory. The history has to be written and the user loaded before a load or
 * refresh can see a new streak.
 */
#include "features/community/providers/plaza_provider.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "providers/user_provider.h"
#include "storage/preference_store.h"
#include "support/coro.h"
#include "support/temp_core.h"
#include "utils/log.h"
#include "support/text.h"

using namespace tidelo;
using Json = nlohmann::ordered_json;

namespace {


// A loaded user whose streak is `streak` days of goal met before today (2026-03-05).
struct PlazaFixture {
    // Sets the streak first, so the provider is built on a user that is already loaded.
    explicit PlazaFixture(int streak = 0) {
        setStreak(streak);
        plaza = std::make_unique<PlazaProvider>(core.core->user(), prefs());
    }
    void setStreak(int days) {
        // All 40 days are written each time, with 0 beyond the streak, so a shorter one replaces a
        // longer one: going from 10 to 3 clears days 4 to 10. A streak above 40 cannot be set up
        // this way, and the check below would fail.
        for (int ago = 1; ago <= 40; ++ago)
            prefs().setInt(s("history_") + UserProvider::formatDate(QDate(2026, 3, 5).addDays(-ago)),
                           ago <= days ? 2500 : 0);
        // The month object overrides the archive for this month's days.
        prefs().remove(s("monthly_hits_2026_3"));
        // The streak is worked out while the profile loads, so changed history has no effect until
        // then.
        test::await(core.core->user().loadProfile());
        EXPECT_EQ(core.core->user().streakDays(), days);
    }
    PreferenceStore& prefs() { return core.core->prefs(); }
    // Returns a copy, so call it again after a refresh. An unknown id fails the test but lets it
    // run on with a default challenge.
    Challenge byId(const char* id) {
        for (const Challenge& c : plaza->challenges())
            if (c.id == s(id)) return c;
        ADD_FAILURE() << "no challenge " << id;
        return {};
    }
    static QStringList ids(const QList<Challenge>& list) {
        QStringList out;
        for (const Challenge& c : list) out << c.id;
        return out;
    }
    QString stored() { return prefs().getString(s("plaza_challenges")).value_or(QString()); }

    // Declared before plaza, so it is built first and destroyed last; plaza is made from its user
    // and preferences.
    test::TempCore core;
    std::unique_ptr<PlazaProvider> plaza;
};

// The ordered JSON type keeps the keys in the order toMap() adds them, so the result can be
// compared with the stored text character by character. An empty list gives [] and not null.
QString listJson(const QList<Challenge>& list) {
    Json array = Json::array();
    for (const Challenge& c : list) array.push_back(c.toMap());
    return QString::fromStdString(array.dump());
}

}  // namespace

TEST(PlazaProvider, FirstStartStoresTheBuiltInsAllToDiscover) {
    PlazaFixture f(4);
    QSignalSpy changed(f.plaza.get(), &PlazaProvider::changed);
    test::await(f.plaza->load());
    // The streak is 4 days, yet the list equals the defaults: challenges not joined take no
    // progress from it.
    EXPECT_EQ(f.plaza->challenges(), Challenge::defaults());
    EXPECT_EQ(PlazaFixture::ids(f.plaza->discoverChallenges()),
              (QStringList{"buddy_plan", "iron_man", "early_bird"}));
    EXPECT_TRUE(f.plaza->joinedChallenges().isEmpty());
    EXPECT_EQ(f.stored(), listJson(Challenge::defaults()));
    EXPECT_EQ(changed.count(), 1);
}

TEST(PlazaProvider, JoinedProgressFollowsTheStreakWithFixedLimits) {
    PlazaFixture f(10);
    test::await(f.plaza->load());
    test::await(f.plaza->joinChallenge(s("iron_man")));
    test::await(f.plaza->joinChallenge(s("buddy_plan")));
    test::await(f.plaza->joinChallenge(s("early_bird")));
    // Right after joining: 0, and in the joined list.
    EXPECT_EQ(f.byId("iron_man").currentProgress, 0);
    // The list keeps the order of the challenges, not the order in which they were joined.
    EXPECT_EQ(PlazaFixture::ids(f.plaza->joinedChallenges()),
              (QStringList{"buddy_plan", "iron_man", "early_bird"}));
    EXPECT_TRUE(f.plaza->discoverChallenges().isEmpty());

    struct Step {
        int streak;
        int buddy, iron, early;
        QStringList joined;
        double buddyRatio;
    };
    // Progress is the streak cut at 30, 7 and 5 days. A streak of 10 gives 10, 7 and 5, so two are
    // complete and leave the joined list. At 3 all are unfinished and come back, since progress
    // follows the streak down as well as up. At 40 all are complete and the list is empty.
    const Step steps[] = {
        {10, 10, 7, 5, {"buddy_plan"}, 10.0 / 30},  // iron man and early bird reached their duration
        {3, 3, 3, 3, {"buddy_plan", "iron_man", "early_bird"}, 0.1},
        {0, 0, 0, 0, {"buddy_plan", "iron_man", "early_bird"}, 0.0},
        {40, 30, 7, 5, {}, 1.0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.streak);
        f.setStreak(step.streak);
        QSignalSpy changed(f.plaza.get(), &PlazaProvider::changed);
        test::await(f.plaza->refresh());
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(f.byId("buddy_plan").currentProgress, step.buddy);
        EXPECT_EQ(f.byId("iron_man").currentProgress, step.iron);
        EXPECT_EQ(f.byId("early_bird").currentProgress, step.early);
        EXPECT_DOUBLE_EQ(f.byId("buddy_plan").progressRatio(), step.buddyRatio);
        EXPECT_EQ(PlazaFixture::ids(f.plaza->joinedChallenges()), step.joined);
        // A completed challenge leaves the joined list but is not offered again, because it still
        // counts as joined.
        EXPECT_TRUE(f.plaza->discoverChallenges().isEmpty());
        EXPECT_EQ(f.stored(), listJson(f.plaza->challenges()));
    }
}

TEST(PlazaProvider, UnknownIdChangesNothing) {
    PlazaFixture f(3);
    test::await(f.plaza->load());
    // The key is removed so that any save by the next call would show up as its return.
    f.prefs().remove(s("plaza_challenges"));
    QSignalSpy changed(f.plaza.get(), &PlazaProvider::changed);
    test::await(f.plaza->joinChallenge(s("no_such_challenge")));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(f.prefs().contains(s("plaza_challenges")));  // not saved either
    EXPECT_EQ(f.plaza->challenges(), Challenge::defaults());
}

TEST(PlazaProvider, StoredChallengesAreUsedAsTheyAre) {
    PlazaFixture f(6);
    Challenge custom;
    custom.id = s("night_owl");
    custom.title = s("夜猫子");
    custom.description = s("睡前一杯");
    custom.emoji = s("🦉");
    custom.durationDays = 10;
    custom.rewardBadgeId = s("owl");
    custom.isJoined = true;
    custom.currentProgress = 4;
    Challenge iron = Challenge::defaults()[1];
    iron.title = s("改过的标题");
    iron.durationDays = 3;  // the limit stays 7 whatever is stored
    iron.isJoined = true;
    f.prefs().setString(s("plaza_challenges"), listJson({custom, iron}));
    test::await(f.plaza->load());

    ASSERT_EQ(f.plaza->challenges().size(), 2);  // no built-in one comes back
    EXPECT_EQ(f.byId("night_owl").currentProgress, 4);
    EXPECT_EQ(f.byId("iron_man").currentProgress, 6);
    EXPECT_EQ(f.byId("iron_man").title, s("改过的标题"));
    // Progress of iron_man is min(6, 7) = 6, which passes its stored duration of 3, so it counts
    // as complete. night_owl has no streak rule, keeps its stored 4 of 10 and stays in the list.
    EXPECT_EQ(PlazaFixture::ids(f.plaza->joinedChallenges()), QStringList{"night_owl"});
    EXPECT_EQ(f.stored(), listJson(f.plaza->challenges()));
}

TEST(PlazaProvider, CorruptStoredListIsLoggedAndKeepsTheList) {
    log::Capture logs;
    PlazaFixture f(2);
    test::await(f.plaza->load());
    test::await(f.plaza->joinChallenge(s("iron_man")));
    const QList<Challenge> before = f.plaza->challenges();
    // Three kinds of damage: JSON that breaks off, an entry without the needed fields, and an
    // object where a list is expected.
    for (const char* corrupt : {"[{\"id\":", R"([{"id":"x","title":"t"}])", R"({"id":"x"})"}) {
        SCOPED_TRACE(corrupt);
        f.prefs().setString(s("plaza_challenges"), s(corrupt));
        QSignalSpy changed(f.plaza.get(), &PlazaProvider::changed);
        test::await(f.plaza->load());
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(f.plaza->challenges(), before);
        // The damaged text stays in the preferences; a failed load must not overwrite it.
        EXPECT_EQ(f.stored(), s(corrupt));
        EXPECT_TRUE(logs.contains(s("Error loading plaza data: ")));
    }

    PlazaFixture fresh;
    fresh.prefs().setString(s("plaza_challenges"), s("not json"));
    test::await(fresh.plaza->load());
    // A provider that never held a list stays empty. The built-in challenges are filled in when
    // nothing is stored, not when the stored text cannot be read.
    EXPECT_TRUE(fresh.plaza->challenges().isEmpty());
}
