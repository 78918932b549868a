/*
 * Runs the community commands (contacts, care and challenges) from two separate data folders that
 * talk to one fake backend, so that one install can see what the other did. Each test first gets a
 * friend code from install a and adds it from install b, since the later steps need that contact.
 * Output and exit status are checked after each step, and the care test also reads b's database to
 * see what was recorded.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "storage/database.h"
#include "storage/preference_store.h"
#include "support/fake_backend.h"
#include "tidelo_run.h"
#include "utils/json.h"
#include "support/text.h"

using namespace tidelo;
using tidelo::test::CliRun;
using tidelo::test::FakeBackend;
using tidelo::test::runTidelo;
using tidelo::test::runTideloOk;
using Json = nlohmann::ordered_json;

namespace {


// One install: a data folder of its own that talks to the given backend.
struct Install {
    // Writes the backend address straight into the store, before any command runs. The database is
    // local to the constructor and closes when it ends.
    explicit Install(const FakeBackend& backend) {
        Database db(dir.filePath(s("tidelo.db")));
        PreferenceStore(db).setString(s("backend_base_url"), backend.baseUrl());
    }
    // No keychain: tokens stay in memory for one run.
    CliRun run(const QStringList& args) { return runTidelo(dir.path(), args); }
    CliRun ok(const QStringList& args) { return runTideloOk(dir.path(), args); }

    QTemporaryDir dir;
};

}  // namespace

TEST(CommunityCli, TwoInstallsAddEachOtherByFriendCode) {
    FakeBackend backend;
    Install a(backend);
    Install b(backend);

    const QString code = a.ok({s("contacts"), s("code")}).out.trimmed();
    ASSERT_EQ(code.size(), 6) << code.toStdString();
    // The code is typed in lower case on purpose: the lookup must ignore case.
    CliRun added = b.ok({s("contacts"), s("add"), code.toLower(), s("--name"), s("阿A"), s("--family")});
    EXPECT_TRUE(added.out.startsWith(s("已添加 阿A（家人）"))) << added.out.toStdString();

    // A fresh run reconciles with the backend and still lists A, with the local choices kept.
    const CliRun listed = b.ok({s("contacts")});
    // Fields are separated by tabs, and only the first four are compared, leaving the rest of the
    // output unchecked.
    EXPECT_EQ(listed.out.split(u'\t').mid(0, 4),
              (QStringList{s("😊"), s("阿A（家人）"), s("今日 ⚠ 还没开始喝"), s("0%")}));
    const Json json = Json::parse(b.ok({s("contacts"), s("--json")}).out.toStdString());
    ASSERT_EQ(json.size(), 1u);
    EXPECT_EQ(json[0]["name"], "阿A");
    EXPECT_EQ(json[0]["relationship"], "family");
    EXPECT_EQ(json[0]["mockDailyGoalMl"], 2000);

    // Errors come out in the app's words, with a failing status.
    const CliRun unknown = b.run({s("contacts"), s("add"), s("ZZZZZZ")});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(unknown.err.contains(s("该好友短码不存在，请核对后重试"))) << unknown.err.toStdString();
    const CliRun self = a.run({s("contacts"), s("add"), code});
    EXPECT_EQ(self.exitCode, 1);
    EXPECT_TRUE(self.err.contains(s("不能添加自己"))) << self.err.toStdString();

    // Renewing gives a new code, and the old one stops working.
    const QString renewed = a.ok({s("contacts"), s("code"), s("--rotate")}).out.trimmed();
    EXPECT_NE(renewed, code);
    // Asking without --rotate returns the renewed code again, so reading a code doesn't change it.
    EXPECT_EQ(a.ok({s("contacts"), s("code")}).out.trimmed(), renewed);
    EXPECT_EQ(b.run({s("contacts"), s("add"), code}).exitCode, 1);
}

TEST(CommunityCli, CareAndChallenges) {
    FakeBackend backend;
    Install a(backend);
    Install b(backend);
    const QString code = a.ok({s("contacts"), s("code")}).out.trimmed();
    b.ok({s("contacts"), s("add"), code, s("--name"), s("妈妈")});

    const CliRun sent = b.ok({s("care"), s("  记得多喝水哦 💧 "), s("--to"), s("妈妈")});
    EXPECT_EQ(sent.out, s("已发送提醒：妈妈\n"));
    // One known and one unknown name: the whole command fails, and the known contact gets no
    // record either.
    const CliRun missing = b.run({s("care"), s("喝水"), s("--to"), s("妈妈"), s("路人")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains(s("路人")));
    // Leaving out --to is a usage error, hence 2 and not 1.
    EXPECT_EQ(b.run({s("care"), s("喝水")}).exitCode, 2);

    Database db(b.dir.filePath(s("tidelo.db")));
    // The fallback to an empty array turns a missing key into a failed size check instead of a
    // parse error.
    const Json records =
        Json::parse(PreferenceStore(db).getString(s("care_records")).value_or(s("[]")).toStdString());
    ASSERT_EQ(records.size(), 1u);  // the failed send recorded nothing
    // The spaces around the message were trimmed before it was recorded.
    EXPECT_EQ(records[0]["message"], "记得多喝水哦 💧");
    EXPECT_EQ(records[0]["toLabel"], "妈妈");

    const CliRun listed = b.ok({s("challenges")});
    // The phrase is counted once per challenge not yet joined, so a new install is offered three.
    EXPECT_EQ(listed.out.count(s("发现挑战")), 3) << listed.out.toStdString();
    const CliRun joined = b.ok({s("challenges"), s("join"), s("iron_man")});
    // Joining moves the challenge to in progress, starting at 0 of 7 days.
    EXPECT_TRUE(joined.out.contains(s("🔥 铁人挑战\tiron_man\t进行中\t0 / 7 天"))) << joined.out.toStdString();
    EXPECT_EQ(b.run({s("challenges"), s("join"), s("nope")}).exitCode, 1);
}
