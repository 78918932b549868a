/*
 * Drives the health archive page and the AI service card through their controllers, on a temporary
 * core with a fake backend. Facts enter through the memory service, reload() brings them into the
 * controller, and the tests read the grouped maps or run a delete and compare controller, local
 * memory and backend. The card tests save a key, the proxy switch or a service address, then read
 * it back from the preferences, the credential store and AiConfig::load. The run... calls return
 * tasks, so the checks come after test::await has finished them.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ai/ai_config.h"
#include "ai/memory_service.h"
#include "features/settings/ai_settings_controller.h"
#include "features/settings/health_archive_controller.h"
#include "support/coro.h"
#include "support/fake_backend.h"
#include "support/temp_core.h"
#include "utils/log.h"
#include "support/text.h"

using namespace tidelo;
using tidelo::test::FakeBackend;

namespace {


struct Archive {
    // The body runs once all members exist, so the controller is already built here. The address
    // still lands in the preferences before signIn() calls init(), which is what sends the
    // requests to the fake backend.
    Archive() { t.core->prefs().setString(s("backend_base_url"), backend.baseUrl()); }
    QDateTime now() const { return t.clock->now(); }
    // Writes to the memory service and not to the controller, so a test that goes on to read
    // count() or groups() calls reload() in between.
    MemoryFact addFact(const char* id, const char* category, const char* content, QDateTime createdAt,
                       int importance = 3) {
        MemoryFact fact;
        fact.id = s(id);
        fact.category = s(category);
        fact.content = s(content);
        fact.createdAt = createdAt;
        fact.importance = importance;
        t.core->memory().addFact(fact);
        return fact;
    }
    // Has to return void, because a failed ASSERT_TRUE leaves the function with a bare return.
    void signIn() {
        test::await(t.core->backendApi().init());
        test::await(t.core->backendApi().ensureAuthenticated());
        ASSERT_TRUE(t.core->backendApi().isSignedIn());
    }
    QStringList localIds() {
        QStringList ids;
        for (const auto& fact : t.core->memory().getAllFacts()) ids << fact.id;
        return ids;
    }
    FakeBackend backend;
    test::TempCore t;
    // Takes references into t, so it must stay declared after it: members are built in this order
    // and destroyed in reverse.
    HealthArchiveController archive{t.core->memory(), t.core->backendApi(), t.core->clock(), t.core->tasks()};
};

// Keeps the order of the groups, so comparing with a list checks their sequence as well as their
// presence.
QStringList groupKeys(const QVariantList& groups) {
    QStringList keys;
    for (const auto& g : groups) keys << g.toMap().value(s("key")).toString();
    return keys;
}

QStringList contents(const QVariantMap& group) {
    QStringList list;
    for (const auto& f : group.value(s("facts")).toList()) list << f.toMap().value(s("content")).toString();
    return list;
}

}  // namespace

TEST(HealthArchive, DateTexts) {
    // A named zone keeps the dates independent of the machine the test runs on.
    const QTimeZone zone("Asia/Shanghai");
    const QDateTime now(QDate(2026, 3, 17), QTime(8, 0), zone);
    struct Case {
        QDateTime date;
        const char* text;
    };
    // Past dates go by whole elapsed 24-hour periods, not by calendar date: 47 hours back is 09:00
    // on 15 March, two dates earlier, yet 47 / 24 gives 1 and so 昨天. From 7 days on the text is
    // month/day without padding or year, even for a date in the previous year.
    const Case cases[] = {
        {QDateTime(QDate(2026, 3, 16), QTime(23, 0), zone), "今天"},  // 9 hours ago, another date
        {now.addSecs(-24 * 3600), "昨天"},
        {now.addSecs(-47 * 3600), "昨天"},
        {now.addDays(-3), "3天前"},
        {now.addDays(-6), "6天前"},
        {now.addDays(-7), "3/10"},
        {QDateTime(QDate(2026, 3, 7), QTime(8, 0), zone), "3/7"},
        {QDateTime(QDate(2025, 12, 25), QTime(20, 0), zone), "12/25"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HealthArchiveController::dateText(c.date, now), s(c.text)) << c.date.toString(Qt::ISODate).toStdString();
    }
    EXPECT_EQ(HealthArchiveController::expiryText(now.addDays(1), now), s("明天"));
    EXPECT_EQ(HealthArchiveController::expiryText(now.addDays(3), now), s("3天后"));
    // 14 days remain in March after the 17th, so 30 days ahead is 16 April.
    EXPECT_EQ(HealthArchiveController::expiryText(now.addDays(30), now), s("4/16"));
}

TEST(HealthArchive, QuoteCutsAtTwentyCharacters) {
    const QString twenty = s("一二三四五六七八九十一二三四五六七八九十");
    EXPECT_EQ(HealthArchiveController::quote(twenty), twenty);
    // 25 characters go in; the first 20 stay and the ellipsis comes on top of them. Exactly 20
    // pass unchanged, as checked above.
    EXPECT_EQ(HealthArchiveController::quote(twenty + s("多出五个字")), twenty + s("…"));
    // An emoji is one character and is never cut in half.
    const QString emoji = s("🍵🍵🍵🍵🍵🍵🍵🍵🍵🍵🍵🍵🍵🍵🍵🍵🍵🍵🍵🍵🍵");
    // A cup takes two UTF-16 units in a QString, so 20 characters are left(40). Cutting by QString
    // length would keep only ten cups.
    EXPECT_EQ(HealthArchiveController::quote(emoji), emoji.left(40) + s("…"));
    Archive a;
    EXPECT_EQ(a.archive.confirmMessage(twenty + s("多出五个字")), s("确定删除「") + twenty + s("…」？"));
}

TEST(HealthArchive, GroupsInFixedOrderNewestFirstWithStarsAndDates) {
    Archive a;
    const QDateTime now = a.now();
    // The insertion order differs from the expected one both between groups and inside the
    // preference group, where the older habit is stored before the newer preference. A controller
    // that just passed facts on in that order would fail.
    a.addFact("1", "reminder", "周五复查血压", now.addDays(-1));
    a.addFact("2", "habit", "每天早上喝一杯温水", now.addDays(-3));
    a.addFact("3", "preference", "不喜欢喝冰水", now.addSecs(-3600), 4);
    a.addFact("4", "sleep", "最近睡得晚", now.addDays(-10));  // unknown category: health
    a.addFact("5", "health", "有轻度高血压", now.addDays(-2), 5);
    a.archive.reload();

    EXPECT_EQ(a.archive.count(), 5);
    const QVariantList groups = a.archive.groups();
    // Five stored categories fold into three keys: health and the unknown sleep become health,
    // preference and habit become preference, reminder becomes event.
    EXPECT_EQ(groupKeys(groups), (QStringList{s("health"), s("preference"), s("event")}));
    const QVariantMap health = groups[0].toMap();
    EXPECT_EQ(health.value(s("label")).toString(), s("健康档案"));
    EXPECT_EQ(health.value(s("emoji")).toString(), s("❤️"));
    EXPECT_EQ(contents(health), (QStringList{s("有轻度高血压"), s("最近睡得晚")}));
    const QVariantMap preference = groups[1].toMap();
    EXPECT_EQ(preference.value(s("label")).toString(), s("偏好习惯"));
    EXPECT_EQ(preference.value(s("count")).toInt(), 2);
    EXPECT_EQ(contents(preference), (QStringList{s("不喜欢喝冰水"), s("每天早上喝一杯温水")}));
    const QVariantMap first = preference.value(s("facts")).toList()[0].toMap();
    // Importance 4 earns the star, while the habit checked below has the default 3 and gets none,
    // so the limit lies between the two.
    EXPECT_TRUE(first.value(s("important")).toBool());
    EXPECT_EQ(first.value(s("dateText")).toString(), s("今天"));
    EXPECT_EQ(preference.value(s("facts")).toList()[1].toMap().value(s("dateText")).toString(), s("3天前"));
    EXPECT_FALSE(preference.value(s("facts")).toList()[1].toMap().value(s("important")).toBool());
    EXPECT_EQ(groups[2].toMap().value(s("label")).toString(), s("待关注事件"));
    EXPECT_EQ(contents(groups[2].toMap()), QStringList{s("周五复查血压")});
}

TEST(HealthArchive, EmptyArchiveHasNoGroups) {
    Archive a;
    EXPECT_EQ(a.archive.count(), 0);
    // Groups without facts are left out altogether, so an empty archive yields an empty list and
    // not three bare headings.
    EXPECT_TRUE(a.archive.groups().isEmpty());
}

TEST(HealthArchive, DeletingWhileSignedOutRemovesOnlyTheLocalFact) {
    Archive a;
    a.addFact("1", "health", "有轻度高血压", a.now());
    a.addFact("2", "health", "对乳糖不耐受", a.now());
    a.archive.reload();
    test::await(a.archive.runDelete(s("1")));
    EXPECT_EQ(a.localIds(), QStringList{s("2")});
    EXPECT_EQ(a.archive.count(), 1);
    // Signed out, the delete must not even try the server. The second fact shows that only the
    // given id is removed.
    EXPECT_TRUE(a.backend.requests().isEmpty());
}

TEST(HealthArchive, DeletingWhileSignedInRemovesTheServerCopyFirst) {
    Archive a;
    a.signIn();
    a.addFact("1", "health", "有轻度高血压", a.now());
    // addFact() fills local memory only, so the server copy is planted by hand under the same id.
    // An empty object will do, since only its presence is checked, and signIn() has to come first
    // so that the device's user exists.
    a.backend.soleDeviceUser()->memoryFacts.insert(s("1"), FakeBackend::Json::object());
    a.archive.reload();
    test::await(a.archive.runDelete(s("1")));
    EXPECT_TRUE(a.localIds().isEmpty());
    EXPECT_TRUE(a.backend.soleDeviceUser()->memoryFacts.isEmpty());
    // Shows that the DELETE went out as the last request. That it precedes the local removal
    // follows from the failing-server test, where the local fact stays.
    EXPECT_EQ(a.backend.requests().last().method, "DELETE");
    EXPECT_EQ(a.backend.requests().last().path, s("/api/memory/1"));
}

TEST(HealthArchive, ServerWithoutTheFactStillDeletesLocally) {
    Archive a;
    a.signIn();
    a.addFact("1", "health", "有轻度高血压", a.now());  // the server never had it: 404
    a.archive.reload();
    QSignalSpy failed(&a.archive, &HealthArchiveController::deleteFailed);
    test::await(a.archive.runDelete(s("1")));
    // A 404 counts as already deleted. Treated as an error, it would make a fact that exists only
    // on this device impossible to delete while signed in.
    EXPECT_EQ(failed.count(), 0);
    EXPECT_TRUE(a.localIds().isEmpty());
    EXPECT_EQ(a.archive.count(), 0);
}

TEST(HealthArchive, ClosingThePageWhileTheServerDeletesStillDeletesTheLocalCopy) {
    Archive a;
    a.signIn();
    a.addFact("1", "health", "有轻度高血压", a.now());
    a.addFact("2", "health", "对乳糖不耐受", a.now());
    a.backend.soleDeviceUser()->memoryFacts.insert(s("1"), FakeBackend::Json::object());
    // Set after signIn(), so only the DELETE is slowed, by enough to keep the task pending at the
    // isReady() check.
    a.backend.setLatency(std::chrono::milliseconds(50));
    auto page = std::make_unique<HealthArchiveController>(a.t.core->memory(), a.t.core->backendApi(),
                                                          a.t.core->clock(), a.t.core->tasks());
    auto deleting = page->runDelete(s("1"));
    ASSERT_FALSE(deleting.isReady()) << "the page must close before the answer";
    page.reset();  // the user leaves the page while the DELETE is on the wire
    // The task outlives its controller, so after the answer arrives it may use only what belongs
    // to the core, never members of the destroyed page.
    test::await(std::move(deleting));
    EXPECT_TRUE(a.backend.soleDeviceUser()->memoryFacts.isEmpty());
    EXPECT_EQ(a.localIds(), QStringList{s("2")})
        << "a fact gone from the backend must not stay in the prompts";
}

TEST(HealthArchive, UnreachableOrFailingServerKeepsTheFactAndSaysWhy) {
    // Each round builds a new Archive, because a stopped backend or a planted fault would carry
    // over into the next one.
    for (const bool unreachable : {true, false}) {
        Archive a;
        a.signIn();
        a.addFact("1", "health", "有轻度高血压", a.now());
        a.archive.reload();
        if (unreachable) {
            a.backend.stop();
        } else {
            a.backend.fail("DELETE", s("/api/memory/1"), FakeBackend::Fault{});
        }
        QSignalSpy failed(&a.archive, &HealthArchiveController::deleteFailed);
        test::await(a.archive.runDelete(s("1")));
        ASSERT_EQ(failed.count(), 1);
        const QString message = failed[0][0].toString();
        EXPECT_FALSE(message.isEmpty());
        // The server's own error text is known and compared exactly; for a refused connection the
        // test only asks that some text is there.
        if (!unreachable) {
            EXPECT_EQ(message, s("服务器内部错误"));
        }
        // Removing the fact here would leave a server copy with no row from which to delete it
        // again.
        EXPECT_EQ(a.localIds(), QStringList{s("1")});
        EXPECT_EQ(a.archive.count(), 1);
    }
}

// ---- the AI service card

namespace {

struct AiCard {
    // Lets the event loop run briefly, so that work started by the card's constructor can finish
    // before a test asks hasKey().
    AiCard() { test::spin(std::chrono::milliseconds(20)); }
    // Builds the configuration from the two stores without asking the card, so it shows what was
    // really saved. No backend address is passed.
    AiConfig load() {
        return test::await(AiConfig::load(t.core->prefs(), t.core->secureStore(), std::optional<QUrl>()));
    }
    test::TempCore t;
    AiSettingsController card{t.core->prefs(), t.core->secureStore(), t.core->tasks()};
};

}  // namespace

TEST(AiSettingsCard, KeyGoesToTheCredentialStoreOnlyAndIsUsedByTheChat) {
    // Must exist before the key is saved, or log lines written during the save would escape the
    // search below.
    log::Capture logs;
    AiCard c;
    EXPECT_FALSE(c.card.hasKey());
    const QString key = s("sk-0123456789abcdef0123");
    // Plants a plain-text copy under the same name, so the later contains() check proves that
    // saving a key also clears it from the preferences.
    c.t.core->prefs().setString(s("deepseek_api_key"), s("sk-old-plain-copy"));
    QSignalSpy finished(&c.card, &AiSettingsController::finished);
    test::await(c.card.runSaveKey(s("  ") + key + s("\n")));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished[0][0].toString(), s("success"));
    EXPECT_TRUE(c.card.hasKey());
    EXPECT_EQ(test::await(c.t.secure->read(s("deepseek_api_key"))), key);
    EXPECT_FALSE(c.t.core->prefs().contains(s("deepseek_api_key")));
    // Looks through each stored value, not just the known name, and with contains(), so a key
    // embedded in a longer text is found too.
    for (const QString& k : c.t.core->prefs().keys()) {
        EXPECT_FALSE(c.t.core->prefs().value(k).toString().contains(key)) << k.toStdString();
    }
    for (const QString& line : logs.lines()) EXPECT_FALSE(line.contains(key)) << line.toStdString();
    EXPECT_EQ(c.load().apiKey, key);

    // A fresh card knows a key is set without ever holding it.
    AiSettingsController again(c.t.core->prefs(), c.t.core->secureStore(), c.t.core->tasks());
    test::spin(std::chrono::milliseconds(20));
    EXPECT_TRUE(again.hasKey());

    test::await(c.card.runRemoveKey());
    EXPECT_FALSE(c.card.hasKey());
    EXPECT_FALSE(test::await(c.t.secure->read(s("deepseek_api_key"))).has_value());
    EXPECT_TRUE(c.load().apiKey.isEmpty());
}

TEST(AiSettingsCard, RejectsEmptyOrGarbledKeys) {
    AiCard c;
    QSignalSpy finished(&c.card, &AiSettingsController::finished);
    // The first is empty once trimmed. The other two have a blank or a tab inside, which trimming
    // can't remove, and they are refused rather than repaired.
    for (const char* bad : {"   ", "sk-abc def", "sk-abc\tdef"}) {
        test::await(c.card.runSaveKey(s(bad)));
    }
    // A refusal also ends in finished, once per attempt, so whoever waits for the signal always
    // gets an outcome.
    ASSERT_EQ(finished.count(), 3);
    for (const auto& args : finished) EXPECT_EQ(args[0].toString(), s("error"));
    EXPECT_FALSE(test::await(c.t.secure->read(s("deepseek_api_key"))).has_value());
}

TEST(AiSettingsCard, ProxySwitchAndServiceAddress) {
    AiCard c;
    EXPECT_TRUE(c.card.useBackendProxy());
    c.card.setUseBackendProxy(false);
    EXPECT_EQ(c.t.core->prefs().getBool(s("ai_use_backend_proxy")), false);
    // A backend address is supplied here, so the false below comes from the saved switch and not
    // from a lack of a backend to go through.
    const AiConfig signedIn = test::await(
        AiConfig::load(c.t.core->prefs(), c.t.core->secureStore(), std::optional<QUrl>(QUrl(s("http://127.0.0.1:9")))));
    EXPECT_FALSE(signedIn.useBackendProxy);

    struct Case {
        const char* input;
        const char* stored;  // nullptr: refused
    };
    // Accepted is a scheme, a host and an optional port; outer blanks and a final slash are
    // dropped before storing. Plain http passes for the local machine only, and a path, a user
    // name, another scheme or no scheme is refused.
    const Case cases[] = {
        {"https://api.example.com/", "https://api.example.com"},
        {" https://api.example.com:8443 ", "https://api.example.com:8443"},
        {"http://127.0.0.1:11434", "http://127.0.0.1:11434"},
        {"http://localhost:8080/", "http://localhost:8080"},
        {"http://api.example.com", nullptr},  // the key would travel unencrypted
        {"https://api.example.com/v1", nullptr},
        {"https://user:pw@api.example.com", nullptr},
        {"ftp://api.example.com", nullptr},
        {"api.example.com", nullptr},
    };
    for (const Case& tc : cases) {
        // Clears what the previous case stored; otherwise an accepted address would still be there
        // when a refused one is checked for having stored nothing.
        c.t.core->prefs().remove(s("ai_base_url"));
        const QString error = c.card.saveBaseUrl(s(tc.input));
        if (tc.stored) {
            EXPECT_TRUE(error.isEmpty()) << tc.input;
            EXPECT_EQ(c.t.core->prefs().getString(s("ai_base_url")), s(tc.stored)) << tc.input;
            EXPECT_EQ(c.load().baseUrl, s(tc.stored));
        } else {
            EXPECT_FALSE(error.isEmpty()) << tc.input;
            EXPECT_FALSE(c.t.core->prefs().contains(s("ai_base_url"))) << tc.input;
        }
    }
    // Stored first so that the removal checked below has something to remove. Once the preference
    // is gone, load() falls back to the default address.
    c.card.saveBaseUrl(s("https://api.example.com"));
    EXPECT_TRUE(c.card.saveBaseUrl(s("")).isEmpty());
    EXPECT_FALSE(c.t.core->prefs().contains(s("ai_base_url")));
    EXPECT_EQ(c.load().baseUrl, s(AiConfig::kDefaultBaseUrl));
}
