/*
 * Checks how MemoryService stores facts and turns them into text blocks, using a temporary core
 * with a fake clock so that ages, expiry and printed dates are exact. Facts go in through addFact,
 * which also enforces the cap of 100 and removes expired entries; buildMemoryContext then filters,
 * sorts, groups and limits what is left. Summaries are written straight to their box and read back
 * through buildSummaryContext. The record test goes through a restart and compares whole values.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "ai/memory_service.h"
#include "models/memory_fact.h"
#include "models/session_summary.h"
#include "storage/boxes.h"
#include "storage/database.h"
#include "support/temp_core.h"

using namespace tidelo;

namespace {

// Each test gets its own core, so facts, clock and ids start afresh.
class MemoryServiceTest : public ::testing::Test {
protected:
    test::TempCore t;
    // Bound to the service inside `t.core`, so `t` has to be declared above it. The restart test
    // does not use this fixture and fetches the service from the core again after restarting.
    MemoryService& memory = t.core->memory();

    // A fact made `minutesAgo` before the fake clock's now; ids sort in the order facts are made.
    MemoryFact fact(const QString& category, const QString& content, int minutesAgo = 0, int importance = 3) {
        ++serial_;
        // The id is padded to six digits because keys sort as text: "000009" comes before
        // "000010", while "9" would come after "10". Tests that index into getAllFacts rely on
        // this order.
        return MemoryFact{.id = QStringLiteral("%1").arg(serial_, 6, 10, QLatin1Char('0')),
                          .category = category,
                          .content = content,
                          .createdAt = t.clock->now().addSecs(-60 * minutesAgo),
                          .expiresAt = std::nullopt,
                          .importance = importance};
    }

    void putSummary(const QString& id, const QString& text, const QDateTime& when) {
        Box<SessionSummary>(t.core->objects(), BoxNames::SessionSummaries)
            .put(id, SessionSummary{.id = id, .summary = text, .createdAt = when, .topics = {}});
    }

private:
    int serial_ = 0;
};

}  // namespace

TEST(MemoryRecords, RoundTripThroughTheObjectStoreAcrossRestart) {
    test::TempCore t;
    const MemoryFact withExpiry{.id = QStringLiteral("1772672400000000"),
                                .category = QStringLiteral("自定义"),
                                .content = QStringLiteral("对乳糖不耐受"),
                                .createdAt = t.clock->now(),
                                .expiresAt = t.clock->now().addDays(3),
                                .importance = 5};
    // Differs from the first fact only in its id and in having no expiry, so both forms of the
    // optional field are stored and read. Its id is one higher, which fixes it at index 1.
    MemoryFact noExpiry = withExpiry;
    noExpiry.id = QStringLiteral("1772672400000001");
    noExpiry.expiresAt.reset();
    const SessionSummary summary{.id = QStringLiteral("7"), .summary = QStringLiteral("聊了喝水"),
                                 .createdAt = t.clock->now(), .topics = {}};
    t.core->memory().addFact(withExpiry);
    t.core->memory().addFact(noExpiry);
    Box<SessionSummary>(t.core->objects(), BoxNames::SessionSummaries).put(summary.id, summary);

    t.restart();
    const auto facts = t.core->memory().getAllFacts();
    ASSERT_EQ(facts.size(), 2u);
    EXPECT_EQ(facts[0], withExpiry);
    EXPECT_EQ(facts[1], noExpiry);
    // The local wall time survives even when read in another zone than it was written in.
    EXPECT_EQ(facts[0].createdAt.time(), QTime(9, 0));
    EXPECT_EQ(Box<SessionSummary>(t.core->objects(), BoxNames::SessionSummaries).get(QStringLiteral("7")), summary);

    // Two kinds of damaged record must both end in StoreError: text that is not JSON, and valid
    // JSON whose member "5" is the string "3" where a number is expected.
    EXPECT_THROW(MemoryFact::decode("not json"), StoreError);
    EXPECT_THROW(MemoryFact::decode(R"({"0":"1","1":"health","2":"x","3":"2026-03-05T09:00:00.000+08:00","5":"3"})"),
                 StoreError);
}

TEST_F(MemoryServiceTest, CapDropsTheOldestFactWhenFull) {
    // The ages run from 1000 minutes for f0 down to 901 for f99, so the oldest fact is also the
    // first key. The next test separates age from key order.
    for (int i = 0; i < 100; ++i) memory.addFact(fact(QStringLiteral("health"), QStringLiteral("f%1").arg(i), 1000 - i));
    ASSERT_EQ(memory.getAllFacts().size(), 100u);
    memory.addFact(fact(QStringLiteral("health"), QStringLiteral("new")));
    const auto facts = memory.getAllFacts();
    ASSERT_EQ(facts.size(), 100u);
    EXPECT_EQ(facts.front().content, QStringLiteral("f1"));  // f0 was the oldest
    EXPECT_EQ(facts.back().content, QStringLiteral("new"));
}

TEST_F(MemoryServiceTest, CapBreaksAgeTiesByDroppingTheLaterKey) {
    // All hundred facts are 500 minutes old, so age cannot pick the one to drop. The tie goes to
    // the highest key, f99, which leaves f0 to f98 at indexes 0 to 98 and the new fact at 99.
    for (int i = 0; i < 100; ++i) memory.addFact(fact(QStringLiteral("health"), QStringLiteral("f%1").arg(i), 500));
    memory.addFact(fact(QStringLiteral("health"), QStringLiteral("new")));
    const auto facts = memory.getAllFacts();
    ASSERT_EQ(facts.size(), 100u);
    EXPECT_EQ(facts[98].content, QStringLiteral("f98"));
    EXPECT_EQ(facts[99].content, QStringLiteral("new"));  // f99 went
}

TEST_F(MemoryServiceTest, ExpiredFactIsHiddenAndDeletedOnTheNextAdd) {
    MemoryFact old = fact(QStringLiteral("event"), QStringLiteral("下周体检"));
    old.expiresAt = t.clock->now().addSecs(60);
    memory.addFact(old);
    memory.addFact(fact(QStringLiteral("habit"), QStringLiteral("早起喝水")));
    EXPECT_EQ(memory.buildMemoryContext(), QStringLiteral("### 重要事件\n- 下周体检\n### 日常习惯\n- 早起喝水"));

    // One second past the 60-second expiry. Reading hides the old fact but leaves it stored; the
    // next add deletes it, so the count stays at 2 (2 + 1 - 1) and the first remaining fact is the
    // earlier habit.
    t.clock->advanceMs(61'000);
    EXPECT_EQ(memory.buildMemoryContext(), QStringLiteral("### 日常习惯\n- 早起喝水"));
    EXPECT_EQ(memory.getAllFacts().size(), 2u);  // only hidden so far
    memory.addFact(fact(QStringLiteral("habit"), QStringLiteral("睡前少喝")));
    const auto facts = memory.getAllFacts();
    ASSERT_EQ(facts.size(), 2u);
    EXPECT_EQ(facts[0].content, QStringLiteral("早起喝水"));
}

TEST_F(MemoryServiceTest, MemoryBlockGroupsByCategoryInImportanceThenRecencyOrder) {
    EXPECT_EQ(memory.buildMemoryContext(), QString());

    // Importance outranks age: the 60-minute-old fact with importance 4 is listed before the
    // 30-minute-old one with importance 3, and it alone gets the mark. The preference is the
    // newest fact of all, yet its section comes second.
    memory.addFact(fact(QStringLiteral("health"), QStringLiteral("普通健康事实"), 30, 3));
    memory.addFact(fact(QStringLiteral("preference"), QStringLiteral("喜欢温水"), 5, 3));
    memory.addFact(fact(QStringLiteral("health"), QStringLiteral("有肾结石病史"), 60, 4));
    EXPECT_EQ(memory.buildMemoryContext(),
              QStringLiteral("### 健康档案\n- [重要] 有肾结石病史\n- 普通健康事实\n### 偏好习惯\n- 喜欢温水"));
}

TEST_F(MemoryServiceTest, MemoryBlockUsesTheCategoryTextWhenItHasNoLabel) {
    // "hobby" has no label of its own, so its raw text becomes the heading, while "reminder" shows
    // its label.
    memory.addFact(fact(QStringLiteral("hobby"), QStringLiteral("爱跑步"), 1));
    memory.addFact(fact(QStringLiteral("reminder"), QStringLiteral("周五复诊"), 2));
    EXPECT_EQ(memory.buildMemoryContext(), QStringLiteral("### hobby\n- 爱跑步\n### 提醒事项\n- 周五复诊"));
}

TEST_F(MemoryServiceTest, MemoryBlockKeepsFivePerCategoryNewestFirst) {
    // Ages fall from 100 minutes for h0 to 93 for h7, so the five newest are h7 down to h3. The
    // habit is older than all of them and still appears, because the limit counts within each
    // category.
    for (int i = 0; i < 8; ++i) memory.addFact(fact(QStringLiteral("health"), QStringLiteral("h%1").arg(i), 100 - i));
    memory.addFact(fact(QStringLiteral("habit"), QStringLiteral("习惯"), 200));
    EXPECT_EQ(memory.buildMemoryContext(),
              QStringLiteral("### 健康档案\n- h7\n- h6\n- h5\n- h4\n- h3\n### 日常习惯\n- 习惯"));
}

TEST_F(MemoryServiceTest, MemoryBlockStopsAtTwentyFacts) {
    // Six categories of five facts make 30, which is under the storage cap and exactly at the
    // limit per category, so only the overall limit of 20 can cut anything. Ages rise from 1 to 30
    // minutes in list order; the first 20 fill four categories, and the last two get no heading
    // either.
    const QStringList categories{"health", "preference", "habit", "event", "x-one", "x-two"};
    int age = 0;
    for (const auto& c : categories)
        for (int i = 0; i < 5; ++i) memory.addFact(fact(c, c + QString::number(i), ++age));
    const QString block = memory.buildMemoryContext();
    const QStringList lines = block.split(u'\n');
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^- "))).size(), 20);
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^### "))).size(), 4);
    EXPECT_TRUE(block.startsWith(QStringLiteral("### 健康档案\n- health0\n")));
    EXPECT_TRUE(block.endsWith(QStringLiteral("### 重要事件\n- event0\n- event1\n- event2\n- event3\n- event4")));
    EXPECT_FALSE(block.contains(QStringLiteral("x-one")));
    EXPECT_FALSE(block.contains(QStringLiteral("x-two")));
}

TEST_F(MemoryServiceTest, SummaryBlockShowsTheThreeNewestWithTheirDates) {
    // With nothing stored the result is an empty string, not a bare heading, so a caller can test
    // for emptiness.
    EXPECT_EQ(memory.buildSummaryContext(), QString());
    const QDateTime now = t.clock->now();
    // Written in key order unlike date order, so the sort is what decides.
    putSummary(QStringLiteral("a"), QStringLiteral("第三新"), now.addDays(-3));
    // By age the order is b, d, a, e, c. The first three are shown, and "e" at four days is the
    // nearest one left out.
    putSummary(QStringLiteral("b"), QStringLiteral("最新"), now.addDays(-1));
    putSummary(QStringLiteral("c"), QStringLiteral("最旧"), now.addDays(-30));
    putSummary(QStringLiteral("d"), QStringLiteral("第二新"), now.addDays(-2));
    putSummary(QStringLiteral("e"), QStringLiteral("第四新"), now.addDays(-4));
    EXPECT_EQ(memory.buildSummaryContext(),
              QStringLiteral("[2026-03-04] 最新\n[2026-03-03] 第二新\n[2026-03-02] 第三新"));
}
